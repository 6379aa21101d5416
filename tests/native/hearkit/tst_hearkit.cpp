/*
 * Checks keyword spotting at three levels: the template parser and matcher called as plain C++,
 * the engine library through its raw exports, and the application classes that load the libraries.
 * Engine tests run init, loadTemplates, push and shutdown in that order, and call init again where
 * they need an engine that has heard nothing. Library, model, template and speech paths come from
 * macros, while English templates and throwaway model files are written to temporary folders. A
 * function ending in _data supplies the rows for the test of the same name.
 */
#include "speech.h"

#include "../../../native/hearkit/keyword_matcher.h"
#include "../../support/fake_clock.h"
#include "features/voice/model/hearkit_binding.h"
#include "features/voice/model/kws_backend.h"
#include "features/voice/model/micgate.h"
#include "features/voice/model/voice_locales.h"

#include <QTest>

#include <set>

class TestHearkit : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

    static QString speech(const char *name) { return QDir(QStringLiteral(SPEECH_DIR)).filePath(name); }
    // A line of the build's model file.
    static QByteArray modelLine(const char *key)
    {
        QFile f(QStringLiteral(MODEL_PATH));
        f.open(QIODevice::ReadOnly);
        // The '=' belongs to the prefix, so a longer key that starts the same does not match. For
        // the key dict and the line dict=/a/b, mid(5) gives /a/b; a key that is not there gives an
        // empty array.
        for (const QByteArray &line : f.readAll().split('\n'))
            if (line.startsWith(QByteArray(key) + '='))
                return line.mid(int(qstrlen(key)) + 1);
        return {};
    }
    static std::string shippedTemplates()
    {
        QFile f(QStringLiteral(TEMPLATES_PATH));
        f.open(QIODevice::ReadOnly);
        return f.readAll().toStdString();
    }

private slots:
    void theBindingNeedsEveryExport()
    {
        QVERIFY(Hearkit::tryLoad() != nullptr); // by bare name, through the run path
        // A library file that lacks an export is refused as a whole, with the same null result as
        // a file that does not exist.
        QCOMPARE(Hearkit::tryLoadFrom(QStringLiteral(HEARKIT_PARTIAL_PATH)), nullptr);
        QCOMPARE(Hearkit::tryLoadFrom(m_dir.filePath("libnothing.so")), nullptr);
    }

    void theShippedTemplatesCoverEveryJapanesePhrase()
    {
        std::vector<hearkit::Template> templates;
        std::string error;
        QVERIFY2(hearkit::parseTemplates(shippedTemplates(), templates, error), error.c_str());
        std::set<int> ids;
        for (const hearkit::Template &t : templates)
            ids.insert(t.id);
        // The set drops the repeats that come from several phrases sharing an id. 24 different ids
        // with 23 as the largest leave no gap from 0 to 23, as long as none is negative.
        QCOMPARE(int(ids.size()), 24);
        QCOMPARE(*ids.rbegin(), 23);
        const hearkit::Matcher matcher(templates);
        // Each Japanese phrase is listed under its command's id, and the token the
        // grammar gives it maps back to that id.
        for (const auto &[command, phrases] : voiceLocaleConfigFor(SpeechLocale::ja).phrases) {
            for (const QString &phrase : phrases) {
                // Phrases are compared as UTF-8 bytes, so the spelling in the template file and in
                // the locale table must agree exactly.
                const auto it = std::find_if(templates.begin(), templates.end(), [&](const hearkit::Template &t) {
                    return t.phrase == phrase.toStdString();
                });
                // This has to come before it is dereferenced: a failed QVERIFY2 returns from the
                // test, so the end iterator is never read.
                QVERIFY2(it != templates.end(), qPrintable(phrase));
                QCOMPARE(it->id, idOf(command));
                QCOMPARE(matcher.match(it->token), idOf(command));
            }
        }
    }

    void malformedTemplates_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");
        // 24 is the first id past the valid range, which ends at 23.
        QTest::newRow("id out of range") << "24\tplay\n" << "line 1";
        QTest::newRow("id not a number") << "# c\nx\tplay\n" << "line 2: bad id";
        QTest::newRow("no phrase") << "3\n" << "line 1";
        QTest::newRow("kana without phones") << "0\tかいし\n" << "needs phones";
        // A file that parses without a bad line but yields no phrase is an error too.
        QTest::newRow("nothing") << "# only a comment\n" << "no phrases";
    }
    void malformedTemplates()
    {
        QFETCH(QString, text);
        QFETCH(QString, error);
        std::vector<hearkit::Template> templates;
        std::string got;
        QVERIFY(!hearkit::parseTemplates(text.toStdString(), templates, got));
        // The error column holds just a fragment, so the rest of the message can be reworded
        // without touching the rows.
        QVERIFY2(QString::fromStdString(got).contains(error), got.c_str());
    }

    void hypothesesToIds_data()
    {
        QTest::addColumn<QString>("hypothesis");
        QTest::addColumn<int>("id");
        QTest::newRow("one word") << "play" << 0;
        // Letter case, outer spaces and runs of spaces must not matter: this has to match "start
        // recording", id 21.
        QTest::newRow("case and spaces") << "  Start   RECORDING " << 21;
        QTest::newRow("second phrase of a command") << "slow down" << 4;
        QTest::newRow("speed reset") << "normal speed" << 12;
        QTest::newRow("wake word") << "palvo" << 23;
        // Matching takes whole phrases. "start" merely begins "start recording", and "play stop"
        // below joins two phrases; both give -1, as does empty text.
        QTest::newRow("part of a phrase") << "start" << -1;
        QTest::newRow("two phrases") << "play stop" << -1;
        QTest::newRow("nothing") << "" << -1;
    }
    void hypothesesToIds()
    {
        QFETCH(QString, hypothesis);
        QFETCH(int, id);
        std::vector<hearkit::Template> templates;
        std::string error;
        QFile f(englishTemplates(m_dir.path()));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(hearkit::parseTemplates(f.readAll().toStdString(), templates, error));
        QCOMPARE(hearkit::Matcher(templates).match(hypothesis.toStdString()), id);
    }

    void theRealEngineLoadsBothTemplateSets()
    {
        KwsLibrary kws(HEARKIT_PATH);
        QVERIFY(kws.handle);
        QCOMPARE(kws.init(MODEL_PATH), 0);
        // Every phone of the Japanese stand-ins is one the model knows.
        QVERIFY2(kws.loadTemplates(TEMPLATES_PATH) == 0, qPrintable(kws.error()));
        // The temporary QByteArray lives until the end of the full expression, so the pointer from
        // constData() stays valid during the call. Storing that pointer for a later statement
        // would leave it dangling.
        QCOMPARE(kws.loadTemplates(englishTemplates(m_dir.path()).toUtf8().constData()), 0);
        // A failed init must also drop the model loaded before it: the template file that was
        // accepted above is refused two lines further down.
        QVERIFY(kws.init(m_dir.filePath("missing.model").toUtf8().constData()) != 0);
        QVERIFY(kws.error().contains("missing.model"));
        QVERIFY(kws.loadTemplates(TEMPLATES_PATH) != 0); // no model: refused, not crashed
        kws.shutdown();
    }

    // A model file names the folders of the machine it was written on: a
    // relative folder counts from the model file's own folder, and an absolute
    // one this machine lacks is found in its installed speech data.
    void modelFoldersResolveOnThisMachine_data()
    {
        QTest::addColumn<QString>("hmm");
        QTest::addColumn<QString>("dict");
        QTest::addColumn<bool>("loads");
        // Neither path is expected to exist here, so loading succeeds only if the engine looks for
        // the same data in its installed location.
        QTest::newRow("another machine's folders") << "/opt/elsewhere/pocketsphinx/model/en-us/en-us"
                                                   << "/opt/elsewhere/pocketsphinx/model/en-us/cmudict-en-us.dict" << true;
        QTest::newRow("beside the model file") << "speech/en-us" << "speech/cmudict-en-us.dict" << true;
        // These names have no counterpart in the installed data either, so init has to report
        // failure.
        QTest::newRow("found nowhere") << "/opt/elsewhere/no-such-model" << "/opt/elsewhere/no-such.dict" << false;
    }
    void modelFoldersResolveOnThisMachine()
    {
        QFETCH(QString, hmm);
        QFETCH(QString, dict);
        QFETCH(bool, loads);
        QTemporaryDir dir;
        // A copy of the installed speech data beside the model file.
        QVERIFY(QDir().mkpath(dir.filePath("models/speech")));
        // These are symbolic links to the folder and dictionary named by the build's model file.
        // They sit under models/, so speech/en-us resolves from the model file's folder but not
        // from the working directory.
        QVERIFY(QFile::link(QString::fromUtf8(modelLine("hmm")), dir.filePath("models/speech/en-us")));
        QVERIFY(QFile::link(QString::fromUtf8(modelLine("dict")), dir.filePath("models/speech/cmudict-en-us.dict")));
        QFile model(dir.filePath("models/kws_ja.onnx"));
        QVERIFY(model.open(QIODevice::WriteOnly));
        model.write(("hmm=" + hmm + "\ndict=" + dict + "\n").toUtf8());
        // Closing flushes the two lines to disk before the engine opens the file by name.
        model.close();
        KwsLibrary kws(HEARKIT_PATH);
        // Success is turned into a bool so that one comparison serves the rows that load and the
        // row that must not.
        QCOMPARE(kws.init(model.fileName().toUtf8().constData()) == 0, loads);
        if (loads)
            QVERIFY2(kws.loadTemplates(TEMPLATES_PATH) == 0, qPrintable(kws.error()));
        kws.shutdown();
    }

    // The program's files in a new folder and an old copy of the model file in
    // the application data, written on another machine: voice still starts.
    void anOldModelCopyFromAnotherMachineStillStarts()
    {
        // program stands for the folder of the program's files and support for the application
        // data; the backend is given both, in that order.
        QTemporaryDir program, support;
        // The copy takes the name that Micgate::libraryName() gives, whatever the build calls its
        // own file.
        QVERIFY(QFile::copy(QStringLiteral(MICGATE_PATH), program.filePath(Micgate::libraryName())));
        QVERIFY(QDir().mkpath(support.filePath("kws")));
        QFile model(support.filePath("kws/kws_ja.onnx"));
        QVERIFY(model.open(QIODevice::WriteOnly));
        model.write("hmm=/home/builder/palvo/share/pocketsphinx/model/en-us/en-us\n"
                    "dict=/home/builder/palvo/share/pocketsphinx/model/en-us/cmudict-en-us.dict\n");
        model.close();
        QVERIFY(QFile::copy(QStringLiteral(TEMPLATES_PATH), support.filePath("kws/templates_ja.bin")));
        // Locals are destroyed in reverse order, so the clock outlives the libraries object built
        // on it, and both outlive the backend.
        FakeClock clock;
        NativeKwsLibraries libraries(clock);
        KwsBackend backend(libraries, {program.path(), support.path()});
        QVERIFY2(backend.initialize(), qPrintable(backend.initLog()));
        backend.dispose();
    }

    void silenceAndQuietNoiseGiveNoId_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("silence") << "silence.wav";
        QTest::newRow("quiet pink noise") << "pink.wav";
    }
    void silenceAndQuietNoiseGiveNoId()
    {
        QFETCH(QString, file);
        KwsLibrary kws(HEARKIT_PATH);
        QCOMPARE(kws.init(MODEL_PATH), 0);
        QCOMPARE(kws.loadTemplates(englishTemplates(m_dir.path()).toUtf8().constData()), 0);
        const std::vector<std::int16_t> samples = wavSamples(speech(file.toUtf8().constData()));
        // 48000 samples are three seconds at 16 kHz. The check also catches a missing file, for
        // which wavSamples returns nothing and the test below would pass without hearing anything.
        // Chunks of 1600 then make 30 pushes.
        QCOMPARE(int(samples.size()), 48000);
        QCOMPARE(kws.feed(samples, 1600).ids, QList<int>());
        kws.shutdown();
    }

    void chunkSizeDoesNotChangeWhatIsHeard()
    {
        KwsLibrary kws(HEARKIT_PATH);
        const std::vector<std::int16_t> samples = wavSamples(speech("sequence.wav"));
        // More than one second of speech; an unreadable file would give 0 samples and stop here.
        QVERIFY(samples.size() > 16000);
        QList<KwsLibrary::Heard> runs;
        // Each run on a freshly started engine: the decoder adapts to what it heard.
        for (int chunk : {160, 1000, 4096}) {
            // The sizes 160, 1000 and 4096 are not multiples of one another, so the chunk borders
            // fall at different places in the speech. feed reads its starting count after this
            // init, so a run reports its own hypotheses alone.
            QCOMPARE(kws.init(MODEL_PATH), 0);
            QCOMPARE(kws.loadTemplates(englishTemplates(m_dir.path()).toUtf8().constData()), 0);
            runs << kws.feed(samples, chunk);
        }
        // Without this, three empty lists would compare equal and the test would pass on an engine
        // that heard nothing.
        QVERIFY2(!runs[0].hypotheses.isEmpty(), "the speech decoded to nothing");
        QCOMPARE(runs[1].hypotheses, runs[0].hypotheses);
        QCOMPARE(runs[2].hypotheses, runs[0].hypotheses);
        QCOMPARE(runs[1].ids, runs[0].ids);
        QCOMPARE(runs[2].ids, runs[0].ids);
        kws.shutdown();
    }

    // The capture library's file source hands the speech to the engine as the
    // app does; the engine hears what it hears from the file itself.
    void speechThroughTheWavSourceDecodes()
    {
        const std::vector<std::int16_t> samples = wavSamples(speech("sequence.wav"));
        KwsLibrary kws(HEARKIT_PATH);
        QCOMPARE(kws.init(MODEL_PATH), 0);
        QCOMPARE(kws.loadTemplates(englishTemplates(m_dir.path()).toUtf8().constData()), 0);
        // The reference run: the same samples pushed straight from the file, without the capture
        // library.
        const KwsLibrary::Heard direct = kws.feed(samples, 4096);

        // Both variables are set before the library is loaded, so they are in place whenever it
        // reads them.
        qputenv("MICGATE_WAV", speech("sequence.wav").toUtf8());
        qputenv("MICGATE_PACE", "fast");
        MicgateLoad loaded = Micgate::tryLoadOrThrow(QStringLiteral(MICGATE_PATH));
        QVERIFY2(loaded.library, qPrintable(loaded.error));
        FakeClock clock;
        // The stream runs on this clock, so chunks arrive as advanceMs is called below and the
        // test does not wait in real time.
        loaded.library->setClock(&clock);
        // A second init gives the captured run a fresh engine; the decoder adapts to what it has
        // heard, so carrying on from the direct run could change the result.
        QCOMPARE(kws.init(MODEL_PATH), 0);
        QCOMPARE(kws.loadTemplates(englishTemplates(m_dir.path()).toUtf8().constData()), 0);
        KwsLibrary::Heard captured;
        qsizetype received = 0;
        QByteArray carry; // a chunk may end inside a sample
        QVERIFY(loaded.library->startStream(std::nullopt, 0, [&](const QByteArray &chunk) {
                              received += chunk.size();
                              carry += chunk;
                              // Only whole samples are pushed. With 5 bytes in carry, count is 2,
                              // 4 bytes are removed after the push, and 1 byte waits for the next
                              // chunk.
                              const int count = int(carry.size() / 2);
                              const int id = kws.push(reinterpret_cast<const std::int16_t *>(carry.constData()), count);
                              if (id >= 0)
                                  captured.ids << id;
                              carry.remove(0, count * 2);
                          }).ok());
        // The file, then a second of the silence that follows it.
        const qsizetype wanted = qsizetype(samples.size() + 16000) * 2;
        // The step limit ends the loop if the stream stalls, and the check on received below then
        // fails instead of the test hanging.
        for (int i = 0; i < 10000 && received < wanted; ++i)
            clock.advanceMs(10);
        // Capture stops before the results are read, so the callback no longer changes carry and
        // captured, which it holds by reference.
        loaded.library->stop();
        QVERIFY(received >= wanted);
        // The callback ignores negative results from push, so an engine error during the stream
        // would show up here.
        QCOMPARE(kws.lastError(), nullptr);
        // Counting from 0 relies on the init above having cleared the hypotheses of the direct
        // run; otherwise they would appear twice and the comparison would fail.
        for (int i = 0; i < kws.hypothesisCount(); ++i)
            captured.hypotheses << QString::fromUtf8(kws.hypothesis(i));
        QVERIFY2(!direct.hypotheses.isEmpty(), "the speech decoded to nothing");
        QCOMPARE(captured.hypotheses, direct.hypotheses);
        QCOMPARE(captured.ids, direct.ids);
        kws.shutdown();
    }
};

QTEST_GUILESS_MAIN(TestHearkit)
#include "tst_hearkit.moc"
