#pragma once

#include <QList>
#include <QObject>

#include <functional>

class QWidget;

// Gives a header row's titles their room: while the row asks for more width than
// it has (its title and names then show less than their whole texts), the parts
// given take their short forms, first part first. Once the row is wider than when
// the last part was shortened and has room for that part's full form, the part
// takes it back. Decides after each layout pass of the row has settled, one step
// at a time. UI thread; owned by the row.
class HeaderRoom : public QObject
{
public:
    struct Part
    {
        std::function<int()> saving;         // how much narrower the short form is
        std::function<void(bool)> setShort;  // true: the short form
    };

    HeaderRoom(QWidget *row, QList<Part> parts);

    // One step from what the row asks for now.
    void fit();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_row;
    QList<Part> m_parts;
    QList<int> m_shortenedAt; // the row's width when each short part was shortened, in order
    bool m_pending = false;
};
