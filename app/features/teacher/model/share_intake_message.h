#pragma once

#include "features/teacher/model/share_intake_repository.h"

class AppLocalizations;

// Why an intake stopped, with the status in parentheses where there is one.
QString shareIntakeMessage(const AppLocalizations &texts, const IntakeResult &result);
