#pragma once

#include "core/scope/scope.h"
#include "features/teacher/model/share_intake_repository.h"

// On the scope's database: an account switch brings a repository on the new one.
extern const Provider<ShareIntakeRepository> shareIntakeRepositoryProvider;
