#pragma once
// The day schedule as one flat list (report dtrExmSchedulAll), and the heading block
// and detail row it shares with the grouped schedule (dtrExmSchedulGrp).
//
// Report header sctRptHeader: lblExmSchedule, lblDentistry, lblReservDay, Line1,
// lblDrCh, lblDoctor, lneDrCh (hidden), Line2, lblToday, the heading boxes Shape1 to
// Shape5 and their captions. Detail sctGrpDrDetails: the boxes Shape6 to Shape10 and
// the fields txtReserveTime (stime), txtKarteNo (ptid), txtPatientName (knjname),
// txtTreatment (nextcare), txtSituation (statusname). A4 portrait. Every text
// prints from its first character (report::Fit::whole); the patient's and the
// doctor's names may take two lines.

#include "platform/report/layout.h"

namespace schedulLayout {

// "ＭＳ Ｐゴシック" 11.25, the font of every text but the title.
QFont textFont();
// The items both headings share: title, clinic name, shown day, its rule, issue date,
// column heading boxes and captions.
void addHeading(report::Section& section, Qt::Alignment titleAlign);
// The detail row: five boxes and the five fields, each field inside its box and
// clear of the box's rules.
void addDetails(report::Section& section);
// Where the doctor's name of the heading may wrap: the rectangle of that left
// and width between the rules Line1 and Line2.
QRect doctorRoom(int left, int width);
// Paper, width, sections named as designed, empty page header and footers.
void setUp(report::Report& report);
// The clinic name lblDentistry of the heading in section, printed whole:
// smaller, or on two lines in the room between the title and the rule under
// the name.
void setDentName(report::Report& report, const QString& section, const QString& name);

} // namespace schedulLayout

class dtrExmSchedulAll : public report::Report {
public:
    dtrExmSchedulAll();
};
