#include "common/sysope.h"

#include "common/mdlCOM.h"
#include "common/records.h"
#include "platform/db/rowedit.h"

#include <optional>

namespace {

using recordfield::number;
using recordfield::text;
using R = SysOpeRec;

const recordfield::Field<R> kFields[] = {
    text<R>("dentname", &R::dentname),
    text<R>("Dentkana", &R::Dentkana),
    text<R>("Micode", &R::Micode),
    text<R>("Dentpost", &R::Dentpost),
    text<R>("Dentadd", &R::Dentadd),
    text<R>("Denttel", &R::Denttel),
    text<R>("Dentfax", &R::Dentfax),
    text<R>("Smtp", &R::Smtp),
    text<R>("Pop", &R::Pop),
    text<R>("mluser", &R::mluser),
    text<R>("mlpwd", &R::mlpwd),
    number<R>("Atrsvf", &R::Atrsvf),
    number<R>("Initf", &R::Initf),
    number<R>("minitime", &R::minitime),
    number<R>("recaref", &R::recaref),
    text<R>("Lastym", &R::Lastym),
    number<R>("maxrsv", &R::maxrsv),
    number<R>("rsvbasef", &R::rsvbasef),
    number<R>("chairnum", &R::chairnum),
    text<R>("lastday", &R::lastday),
    text<R>("myadd", &R::myadd),
    number<R>("Exitf", &R::Exitf),
    number<R>("mlsvto", &R::mlsvto),
    number<R>("Ptgettype", &R::Ptgettype),
    text<R>("Lastacmkymd", &R::Lastacmkymd),
    number<R>("mcrf", &R::mcrf),
    number<R>("mcrport", &R::mcrport),
    number<R>("maxdrnum", &R::maxdrnum),
    text<R>("Lastcimkymd", &R::Lastcimkymd),
    text<R>("dbbklocaldir", &R::dbbklocaldir),
    text<R>("removaldir", &R::removaldir),
    number<R>("carelearn", &R::carelearn),
    text<R>("pellgbsver", &R::pellgbsver),
    text<R>("dronlyid", &R::dronlyid),
    text<R>("adminonlyid", &R::adminonlyid),
    text<R>("dronlypwd", &R::dronlypwd),
    text<R>("adminonlypwd", &R::adminonlypwd),
    number<R>("initdispf", &R::initdispf),
    number<R>("defprnf", &R::defprnf),
    number<R>("prnsizef", &R::prnsizef),
    text<R>("BkupDir", &R::BkupDir),
    number<R>("autobkupf", &R::autobkupf),
    text<R>("mailfooter", &R::mailfooter),
    number<R>("modef", &R::modef),
    text<R>("rsvstdstr", &R::rsvstdstr),
};
static_assert(std::size(kFields) == 45);

// A busy database is not logged by the layer: tell the user to try again.
void reportBusy(int status)
{
    if (status == kBusy)
        GfncDlg(34);
}

} // namespace

int GfncGetSysOpe(SysOpeRec& rec, ConnectionPtr& cn)
{
    int result = -1;
    rec = SysOpeRec();
    RecordsetPtr rs;
    try {
        const int opened = GfncOpenRecordset(rs, QStringLiteral("SELECT * FROM SYS_OPE"), 3, 1, cn);
        if (opened != -1) {
            reportBusy(opened);
            result = 0;
        } else if (rs->eof()) {
            GfncErrLog(QStringLiteral("513"), QStringLiteral("GfncGetSysOpe"), 1, {QStringLiteral("運用情報なし")});
            result = 0;
        } else {
            recordfield::readRow(*rs, rec, kFields);
        }
    } catch (const db::Error& e) {
        // The description names the column at most, never a settings value.
        GfncErrLog(QStringLiteral("514"), QStringLiteral("GfncGetSysOpe"), 1, {e.text()});
        result = 0;
    }
    if (rs && GfncCloseRecordset(rs) != -1)
        result = 0;
    return result;
}

int GfncUpdtPtgettype(qint32 loaded, qint32 wanted, ConnectionPtr& cn)
{
    int result = 0;
    int busy = -1;  // kBusy when a step found the database busy: told after the roll-back
    std::optional<db::Transaction> guard;
    try {
        const int begun = GfncBiginTran(cn);
        reportBusy(begun);
        if (begun == -1) {
            guard.emplace(*cn, db::Transaction::begun);
            const int iso = GfncIsoLation2(cn);
            if (iso == kBusy)
                busy = kBusy;
            if (iso == -1) {
                db::RowWriter writer(*cn, QStringLiteral("SYS_OPE"), {});
                const QString column = QStringLiteral("Ptgettype");
                if (const std::optional<db::Row> stored = writer.read({}, {column})) {
                    // The window shows a Null mode as 0, as the reader gives it. The
                    // choice is the whole field: a mode stored meanwhile that is
                    // neither the shown one nor the chosen one is never replaced,
                    // even by the mode the desk left as it was.
                    const QVariant raw = stored->value(column);
                    const qint32 now = raw.toInt();
                    std::vector<db::Collision> collisions;
                    if (now != loaded && now != wanted)
                        collisions.push_back({db::Collision::Kind::Field, {}, column, loaded, raw, wanted});
                    else
                        collisions = writer.apply({{{}, db::Row{{column, raw}}, db::Row{{column, wanted}}}});
                    result = collisions.empty()
                                 ? GfncCommitTran(cn, QStringLiteral("この画面を開き直し、設定が保存されたかどうかを確かめてください。"))
                                 : kPtgettypeChanged;
                    if (result == kBusy)
                        busy = kBusy;
                }
            }
        }
    } catch (const db::Error& e) {
        if (e.busy())
            busy = kBusy;
        else
            GfncErrLog(QStringLiteral("515"), QStringLiteral("GfncUpdtPtgettype"), 1, {e.text()});
        result = 0;
    }
    // Nothing to roll back when the transaction never began or its commit ended it.
    if (result != -1 && cn && cn->inTransaction())
        GfncRollBackTran(cn);
    reportBusy(busy);
    // READ UNCOMMITTED again for the connection's later reads. Its failure is
    // reported by the wrapper but does not undo what the commit stored.
    GfncIsoLation0(cn);
    return result;
}
