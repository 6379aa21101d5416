/*
 * Tells child from adult by birth year and lists selectable birth years.
 */
#include "age_band.h"

AgeBand bandForBirthYear(int birthYear, int currentYear)
{
    // Months are ignored: in 2020, birth year 2005 gives 15, child; 2004 gives 16, adult.
    return currentYear - birthYear > 15 ? AgeBand::adult : AgeBand::child;
}

QList<int> ageSheetYears(int currentYear)
{
    QList<int> years;
    for (int y = currentYear; y >= currentYear - 80; --y)
        years.append(y);
    return years;
}
