/*
 * Defines the provider that builds the intake repository from a scope's database and clock.
 */
#include "teacher_providers.h"

#include "core/db/app_database.h"
#include "core/time/clock.h"

const Provider<ShareIntakeRepository> shareIntakeRepositoryProvider{[](Scope &scope) {
    return std::make_unique<ShareIntakeRepository>(scope.get(appDatabaseProvider), scope.get(clockProvider));
}};
