#pragma once
// The day schedule grouped per doctor or item (report dtrExmSchedulGrp): every group
// starts on a new page with the heading block of the group header sctGrpDrHeader
// (as the flat schedule's, with lblDoctor the doctor word and the field txtDoctor the
// group's drname), then its rows in sctGrpDrDetails. Groups follow the data column
// drid; a doctor or item without rows is a group row of its own (header only).

#include "platform/report/layout.h"

class dtrExmSchedulGrp : public report::Report {
public:
    dtrExmSchedulGrp();
};
