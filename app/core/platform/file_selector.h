#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

// The system's file dialogs. Results arrive through the callback on the UI thread;
// an empty list or string means the user cancelled.
class FileSelector
{
public:
    struct OpenOptions
    {
        QString title;
        QString startFolder;
        QStringList extensions; // without dots; empty: any file
        bool multiple = false;
    };

    virtual ~FileSelector() = default;
    virtual void openFiles(const OpenOptions &options, std::function<void(QStringList)> done) = 0;
    virtual void getDirectory(const QString &title, std::function<void(QString)> done) = 0;
    virtual void getSavePath(const QString &title, const QString &suggestedName,
                             std::function<void(QString)> done) = 0;
};

class QtFileSelector : public FileSelector
{
public:
    explicit QtFileSelector(QWidget *parent = nullptr) : m_parent(parent) {}
    void openFiles(const OpenOptions &options, std::function<void(QStringList)> done) override;
    void getDirectory(const QString &title, std::function<void(QString)> done) override;
    void getSavePath(const QString &title, const QString &suggestedName,
                     std::function<void(QString)> done) override;

private:
    QWidget *m_parent;
};
