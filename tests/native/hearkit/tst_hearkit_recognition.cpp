// How well the English acoustic model hears espeak-ng speech: printed, never
// failed, since synthetic speech and the model both change between releases.
#include "speech.h"

#include <QTest>

class TestHearkitRecognition : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    void spokenSequence()
    {
        KwsLibrary kws(HEARKIT_PATH);
        QVERIFY(kws.handle);
        QCOMPARE(kws.init(MODEL_PATH), 0);
        QCOMPARE(kws.loadTemplates(englishTemplates(m_dir.path()).toUtf8().constData()), 0);
        const auto heard = kws.feed(wavSamples(QDir(QStringLiteral(SPEECH_DIR)).filePath("sequence.wav")), 4096);
        const QList<int> expected{23, 1, 11, 21, 12};
        QStringList ids;
        for (int id : heard.ids)
            ids << QString::number(id);
        qInfo().noquote() << "expected ids 23 1 11 21 12; heard" << ids.join(' ') << "from hypotheses"
                          << heard.hypotheses.join(" | ");
        if (heard.ids != expected)
            qWarning("recognition differs from the expected sequence");
        kws.shutdown();
    }

    // Each phrase alone on a fresh engine, to tell a phrase the model mishears
    // from one the sequence's context throws off.
    void eachPhraseAlone()
    {
        KwsLibrary kws(HEARKIT_PATH);
        QVERIFY(kws.handle);
        for (const char *name : {"palvo", "stop", "mirror", "start_recording", "normal_speed", "play", "next",
                                 "loop_all"}) {
            QCOMPARE(kws.init(MODEL_PATH), 0);
            QCOMPARE(kws.loadTemplates(englishTemplates(m_dir.path()).toUtf8().constData()), 0);
            const auto heard =
                kws.feed(wavSamples(QDir(QStringLiteral(SPEECH_DIR)).filePath(QString::fromLatin1(name) + ".wav")), 4096);
            qInfo().noquote() << name << "->" << heard.hypotheses.join(" | ");
        }
        kws.shutdown();
    }
};

QTEST_GUILESS_MAIN(TestHearkitRecognition)
#include "tst_hearkit_recognition.moc"
