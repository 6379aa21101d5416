/*
 * Turns exceptions into text; the pointer overload rethrows to reach the exception's type.
 */
#include "core/errors.h"

QString errorText(const std::exception &e)
{
    const QString text = QString::fromUtf8(e.what());
    return text.isEmpty() ? QStringLiteral("unknown error") : text;
}

QString errorText(std::exception_ptr e)
{
    try {
        // A null e is not allowed: rethrowing it is undefined.
        std::rethrow_exception(e);
    } catch (const std::exception &x) {
        return errorText(x);
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}
