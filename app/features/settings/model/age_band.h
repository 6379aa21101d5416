#pragma once

#include "setting_enums.h"

#include <QDate>
#include <QList>

// adult when the current local year minus `birthYear` is greater than 15.
AgeBand bandForBirthYear(int birthYear, int currentYear = QDate::currentDate().year());

// The age sheet's choices: the current year down to 80 years before, newest first.
QList<int> ageSheetYears(int currentYear = QDate::currentDate().year());
