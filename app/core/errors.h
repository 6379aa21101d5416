#pragma once

#include <QString>

#include <exception>

// A failure as one line for a log or a notice: the exception's what(), or
// "unknown error" when it has none or is no std::exception.
QString errorText(const std::exception &e);
QString errorText(std::exception_ptr e);
