#pragma once

#include <QString>

#include <functional>

class QDialog;
class QLabel;
class QWidget;

// Small pieces shared by the sign-in and devices pages.

// A notice with a mail icon, a title, a body and one closing button; `closed`
// runs when it is closed however that happened.
QDialog *showMailNotice(QWidget *parent, const char *objectName, const QString &title, const QString &body,
                        const QString &button, std::function<void()> closed = {});
