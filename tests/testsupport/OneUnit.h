#pragma once

#include "data/DataModule.h"
#include "data/UnitOfWork.h"

#include <QtGlobal>

#include <functional>

namespace testsupport {

// Runs work in one unit of work on the current data module's connection, as the program's saves
// run: committed when work returns true. False when anything failed, with the unit's error printed.
inline bool inOneUnit(const std::function<bool(data::UnitOfWork&)>& work)
{
    data::UnitOfWork unit(DM->connection());
    if (work(unit) && unit.commit())
        return true;
    qWarning("%s", qPrintable(unit.error().text));
    return false;
}

} // namespace testsupport
