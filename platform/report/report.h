#pragma once
// The report runtime: layouts (layout.h), their data (data.h), paginated documents
// (document.h), painting, PDF and preview (output.h), Windows font names (fonts.h).

#include "platform/report/data.h"
#include "platform/report/document.h"
#include "platform/report/fonts.h"
#include "platform/report/layout.h"
#include "platform/report/output.h"
