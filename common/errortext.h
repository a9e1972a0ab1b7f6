#pragma once
// The description of a caught failure, as the failure handlers pass it to the
// error log (message 1).

#include "platform/db/connection.h"

#include <QString>

#include <exception>

inline QString GfncErrText(const std::exception& e)
{
    if (const auto* dbError = dynamic_cast<const db::Error*>(&e))
        return dbError->text();
    return QString::fromUtf8(e.what());
}
