/*
 * Hands out PALVO_HOOKED_PROGRAM, a string literal fixed at compile time.
 */
#include "hooked_program.h"

QString hookedProgramPath()
{
    return QStringLiteral(PALVO_HOOKED_PROGRAM);
}
