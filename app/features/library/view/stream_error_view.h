#pragma once

#include <QLabel>

class LibraryStreamBase;

// What a page body shows when the list it watches could not be read:
// "Error: " and the database's message, centred.
class StreamErrorView : public QLabel
{
    Q_OBJECT
public:
    explicit StreamErrorView(QWidget *parent = nullptr);
    // Shows the stream's failure; false (and nothing changed) while it has none.
    bool showFailureOf(const LibraryStreamBase &stream);
};
