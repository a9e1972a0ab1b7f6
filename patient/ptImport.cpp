#include "patient/ptImport.h"

#include "patient/ptImportText.h"
#include "patient/ptSave.h"

#include "common/blanks.h"
#include "common/identity.h"
#include "common/mdlCOM.h"
#include "common/mdlCounter.h"
#include "common/mdlDB.h"
#include "common/mdlUtility.h"
#include "common/msgbox.h"
#include "common/telephone.h"
#include "platform/db/bulk.h"
#include "platform/text/characters.h"
#include "platform/text/charclass.h"
#include "platform/text/codepage.h"

#include <QApplication>
#include <QDate>
#include <QFile>
#include <QFileDialog>
#include <QMap>
#include <QScopeGuard>
#include <QSet>
#include <QSqlQuery>
#include <QTime>

#include <algorithm>
#include <optional>

namespace ptimport {

namespace {

const QString kTitle = QStringLiteral("取込");
const QString kFileParam = QStringLiteral("患者取込ファイル");
// The file is not code page 932 (the parameter is the first line that fails).
constexpr int kMsgEncoding = 4751;
// A number that is not 1 to 8 digits (the line and the field as read).
constexpr int kMsgBadNumber = 4752;
// The file is UTF-8 (the parameter is the first line with a character beyond ASCII).
constexpr int kMsgUtf8 = 4753;
// The file is refused whole for one of its lines (the line and why).
constexpr int kMsgRefusedLine = 4754;
// Lines of code page 932 and of UTF-8 in one file (the line that stands out,
// its encoding and the others').
constexpr int kMsgMixed = 4755;
// The closing box: every line taken (the patients added and overwritten).
constexpr int kMsgDone = 5061;
// Some lines left out (added, overwritten, the count left out, the first few).
constexpr int kMsgSomeLeftOut = 5062;
// Nothing stored (the count left out, the first few).
constexpr int kMsgAllLeftOut = 5063;
// An overwrite of a stored patient (the number, who holds it, the line and
// who the line is).
constexpr int kMsgOverwriteStored = 4756;
// An overwrite of the patient an earlier line writes (the number, that line,
// who it is, the line and who the line is).
constexpr int kMsgOverwriteLine = 4757;
// The patient an overwrite was asked about is no longer the one under the
// number (the number, who holds it now, the line and who the line is).
constexpr int kMsgHolderChanged = 4758;
// The desk stopped the import at its progress window: nothing imported.
constexpr int kMsgStopped = 4759;
// The closing boxes with the new patients stored without a sex (the lines):
// every line taken; some lines left out.
constexpr int kMsgDoneBlankSex = 4761;
constexpr int kMsgSomeLeftOutBlankSex = 4762;
// How many of the lines left out the closing box names.
constexpr int kNamedLines = 5;
// The fewest digits of a telephone number (a local number without its area
// code has five or more).
constexpr int kTelMinDigits = 5;

// Why a line is left out, as the closing box names it.
const QString kWhyNoKana = QStringLiteral("カナ氏名がありません");
const QString kWhyKanaWithoutKana = QStringLiteral("カナ氏名「%1」にカナがありません");
const QString kWhyKanaCharacter = QStringLiteral("カナ氏名「%1」に半角カナにできない文字「%2」があります");
const QString kWhyLonger = QStringLiteral("%1が%2を超えるため、切らずに読み飛ばしました");
const QString kWhySex = QStringLiteral("性別「%1」が男女のどちらか読み取れません（1または男、2または女）");
const QString kWhySecondNumber = QStringLiteral("%1「%2」に番号が2つあるため、どちらも取り込まずに読み飛ばしました");
const QString kWhyNoNumber = QStringLiteral("番号がありません");
const QString kWhyBadNumber = QStringLiteral("番号が1～8桁の数字ではありません");
const QString kWhyNotOverwritten = QStringLiteral("登録済み、またはファイル内で重複する番号です（上書きしていません）");
const QString kWhyCarried = QStringLiteral("削除した患者の予約枠、来院履歴、メールの送信予定または送信履歴に残っている番号です");
const QString kWhyColumns =
    QStringLiteral("列の数が%1で、%2の%3列と違います（値の中の「,」で列がずれています。その値は「\"」で囲んでください）");
const QString kColumnsOfFile = QStringLiteral("取込ファイルの形式");
const QString kColumnsOfTitles = QStringLiteral("見出し");
const QString kWhyNoTelephone =
    QStringLiteral("%1に電話番号でない「%2」があります（列がずれていないか確かめてください）");
const QString kWhyUnsureIndex =
    QStringLiteral("%1「%2」の最初の数字が、番号の前に付けた番号か電話番号の一部か読み取れません");
const QString kWhyChartHeld = QStringLiteral("カルテ番号「%1」は登録済みの%2のカルテ番号です");
const QString kWhyChartNotOverwritten =
    QStringLiteral("カルテ番号「%1」は登録済み、またはファイル内で重複するカルテ番号です（上書きしていません）");
const QString kWhyChartHolderGone = QStringLiteral(
    "カルテ番号「%1」の患者様は、上書きの確認の後に他の端末で削除または変更されています（取り込んでいません）");
const QString kWhyReserved = QStringLiteral("番号「%1」（ID:%2）は管理者専用IDのため使用できません");
const QString kWhyQuoted = QStringLiteral("引用符で囲んだ値が行の中で閉じていないか、閉じた引用符の後に文字があります");
const QString kWhyHeader = QStringLiteral("見出しの行として読み飛ばしました");
const QString kWhyHolderChanged =
    QStringLiteral("上書きの確認の後に他の端末で「%1」様に使われた番号です（上書きしていません）");
const QString kWhyTitle = QStringLiteral("表題の行として読み飛ばしました");
const QString kWhyControl = QStringLiteral("%1に保存できない文字（NULなどの制御文字）があります");
const QString kWhyDigits = QStringLiteral("%1「%2」の数字が%3桁を超えるため、切らずに読み飛ばしました");
// Why a file is refused whole for one of its lines.
const QString kWhyEmptyLine = QStringLiteral("空の行です（患者と患者の間に空の行は置けません）");
const QString kWhyShortLine = QStringLiteral("列が%1つしかありません（1行に9つの列が要ります）");
const QString kWhyFullWidthNumber = QStringLiteral("番号「%1」に全角の文字があります");
const QString kWhyBadDate = QStringLiteral("生年月日「%1」を日付として読み取れません");
// The nine columns as the closing box names them.
const QString kColumnNames[9] = {QStringLiteral("カナ氏名"), QStringLiteral("氏名"),     QStringLiteral("番号"),
                                 QStringLiteral("生年月日"), QStringLiteral("性別"),     QStringLiteral("郵便番号"),
                                 QStringLiteral("住所"),     QStringLiteral("電話1"), QStringLiteral("電話2")};

// The text without its trailing blanks (common/blanks.h).
QString trimRight(const QString& s)
{
    return GfncWithoutTrailingBlanks(QStringView(s)).toString();
}

bool isEmptyField(const QString& s)
{
    return GfncWithoutBlanks(QStringView(s)).isEmpty();
}

QVariant orNull(const QString& s)
{
    return s.isEmpty() ? QVariant() : QVariant(s);
}

// The most digits a stored telephone number and postal code hold.
constexpr int kTelDigits = 11;
constexpr int kPostDigits = 7;
// The most characters PATIENT.ChartNo holds.
constexpr int kChartChars = 20;

// A date written "yyyy/M/d", "yyyy-M-d" (month and day of one or two
// digits) or "yyyyMMdd"; an invalid date for anything else. Read by hand:
// the import reads one a line.
QDate readDate(const QString& text)
{
    const auto digits = [&text](qsizetype from, qsizetype count, int* value) {
        *value = 0;
        for (qsizetype i = from; i < from + count; ++i) {
            const char16_t c = text.at(i).unicode();
            if (c < u'0' || c > u'9')
                return false;
            *value = *value * 10 + (c - u'0');
        }
        return true;
    };
    int y = 0, m = 0, d = 0;
    if (text.size() == 8 && digits(0, 4, &y) && digits(4, 2, &m) && digits(6, 2, &d))
        return QDate(y, m, d);
    if (text.size() < 8 || !digits(0, 4, &y))
        return {};
    const QChar sep = text.at(4);
    if (sep != QLatin1Char('/') && sep != QLatin1Char('-'))
        return {};
    const qsizetype second = text.indexOf(sep, 5);
    if (second < 6 || second > 7 || text.size() - second - 1 < 1 || text.size() - second - 1 > 2)
        return {};
    if (!digits(5, second - 5, &m) || !digits(second + 1, text.size() - second - 1, &d))
        return {};
    return QDate(y, m, d);
}

// A birth date as the file writes it: blanks at its ends dropped, "." read as
// "/" ("2001.2.3"), and a time of day a spreadsheet writes after it
// ("1980/5/15 0:00") read and left; the whole text, never a part of it
// ("1980/05/151" is no date). An invalid date for anything else.
QDate readBirthDate(const QString& field)
{
    QString t = GfncWithoutBlanks(field);
    t.replace(QLatin1Char('.'), QLatin1Char('/'));
    if (const qsizetype blank = t.indexOf(QLatin1Char(' ')); blank >= 0) {
        // "h:mm" or "h:mm:ss", the hour of one or two digits.
        const QStringList parts = GfncWithoutBlanks(t.mid(blank)).split(QLatin1Char(':'));
        bool ok = parts.size() == 2 || parts.size() == 3;
        QList<int> hms;
        for (qsizetype i = 0; ok && i < parts.size(); ++i) {
            const QString& p = parts.at(i);
            ok = text::isAllDigits(p) && (p.size() == 2 || (i == 0 && p.size() == 1));
            hms << p.toInt();
        }
        if (!ok || !QTime(hms.at(0), hms.at(1), hms.value(2)).isValid())
            return {};
        t.truncate(blank);
    }
    return readDate(t);
}

// What a sex cell that reads as neither, or holds nothing, gives.
constexpr int kSexUnread = -1;
constexpr int kSexBlank = -2;

// The sex as a receptionist reads it, by its digit or its word in either
// width, alone or together, with blanks or a sign between ("2", "女", "2女",
// "２ 女", "2:女", "女性", "F"): 1 female, 0 male; kSexBlank when nothing is
// written. kSexUnread when it reads as neither ("3", "不明") or as both
// ("1 女"): such a line is never stored with a guess.
int readSex(const QString& field)
{
    static const QString signs = QStringLiteral(" \t\n:;.,-_/()[]\u30fb\uff65");
    QString t;
    for (QChar c : text::toHalfWidth(field, text::Convert::Ascii).toUpper())
        if (!signs.contains(c) && c != QChar(0x3000))
            t += c;
    if (t.isEmpty())
        return kSexBlank;
    qsizetype digits = 0;
    while (digits < t.size() && t.at(digits).isDigit())
        ++digits;
    const QString digit = t.left(digits);
    const QString word = t.mid(digits);
    int byDigit = -1, byWord = -1;
    if (digit == QLatin1String("1"))
        byDigit = 0;
    else if (digit == QLatin1String("2"))
        byDigit = 1;
    else if (!digit.isEmpty())
        return kSexUnread;
    static const QStringList female{QStringLiteral("女"), QStringLiteral("女性"), QStringLiteral("F"),
                                    QStringLiteral("FEMALE"), QStringLiteral("\u2640")};
    static const QStringList male{QStringLiteral("男"), QStringLiteral("男性"), QStringLiteral("M"),
                                  QStringLiteral("MALE"), QStringLiteral("\u2642")};
    if (female.contains(word))
        byWord = 1;
    else if (male.contains(word))
        byWord = 0;
    else if (!word.isEmpty())
        return kSexUnread;
    if (byDigit >= 0 && byWord >= 0 && byDigit != byWord)
        return kSexUnread;
    return byDigit >= 0 ? byDigit : byWord;
}

// A name as one line holds it: the line breaks a spreadsheet's cell may hold
// (Alt+Enter) at its ends dropped, each run of them inside one blank.
QString breaksAsBlank(const QString& s, QChar blank)
{
    if (!s.contains(QLatin1Char('\n')))
        return s;
    QString out;
    bool pending = false;
    for (QChar c : s) {
        if (c == QLatin1Char('\n')) {
            pending = !out.isEmpty();
            continue;
        }
        if (pending)
            out += blank;
        pending = false;
        out += c;
    }
    return out;
}

// The kana reading in the form the registration stores it, half-width:
// full-width katakana and hiragana (as spreadsheets keep a reading), letters,
// digits and blanks converted, a mixed one whole ("アオキ ﾀﾛｳ" is
// "ｱｵｷ ﾀﾛｳ"); trailing blanks dropped. Null, with why, when there is none,
// when it holds no kana, or a character that has no half-width form (a
// kanji, "ヶ"), or is longer than the registration's box takes.
QVariant readKana(const QString& field, QString* why)
{
    const QString written = breaksAsBlank(field, QLatin1Char(' '));
    const QString kana = trimRight(text::toHalfWidth(written, text::Convert::All | text::Convert::Hiragana));
    if (isEmptyField(kana)) {
        *why = kWhyNoKana;
        return {};
    }
    bool letter = false;
    for (QChar c : kana) {
        if (!text::isInClass(c.unicode(), text::CharClass::HalfWidth)) {
            *why = kWhyKanaCharacter.arg(GfncWithoutBlanks(written), QString(c));
            return {};
        }
        letter = letter || text::isHalfKanaLetter(c.unicode());
    }
    if (!letter) {
        *why = kWhyKanaWithoutKana.arg(GfncWithoutBlanks(written));
        return {};
    }
    if (kana.size() > patient::kKanaNameBytes) {
        *why = kWhyLonger.arg(QStringLiteral("カナ氏名"), QStringLiteral("半角%1文字").arg(patient::kKanaNameBytes));
        return {};
    }
    return kana;
}

// Whether the field gives a kana reading (readKana reads a kana letter in it).
bool readsAsKana(const QString& field)
{
    for (QChar c : text::toHalfWidth(field, text::Convert::Katakana | text::Convert::Hiragana))
        if (text::isHalfKanaLetter(c.unicode()))
            return true;
    return false;
}

// The chart number as the file writes it, never cut: a number of up to eight
// characters right-aligned in eight, as it has always been stored; a longer
// one without the blanks at its ends, whole ("A-0001234567"). Why, when it is
// longer than the column holds.
QString chartNumber(const QString& field, QString* why)
{
    if (field.size() <= 8)
        return field.rightJustified(8, QLatin1Char(' '));
    const QString t = GfncWithoutBlanks(field);
    if (t.size() <= 8)
        return t.rightJustified(8, QLatin1Char(' '));
    if (t.size() > kChartChars)
        *why = kWhyLonger.arg(QStringLiteral("番号「%1」").arg(t), QStringLiteral("%1文字").arg(kChartChars));
    return t;
}

// The number field without "-" and without the blanks (half-width and
// full-width) at its ends; a blank inside stays, so that "12 34" is no number.
QString normalisedNumber(const QString& field)
{
    QString n = field;
    n.remove(QLatin1Char('-'));
    return GfncWithoutBlanks(n);
}

// The brackets of a note beside a title ("郵便番号（7桁）", "性別(1:男 2:女)"),
// in their half-width forms.
const QString kNoteOpen = QStringLiteral("([<{\u3010\uff62\u3008\u300a\u300e\u3014");
const QString kNoteClose = QStringLiteral(")]>}\u3011\uff63\u3009\u300b\u300f\u3015");

// Whether the text holds three digits in a row: a patient's number, day,
// postal code or telephone, never the index ("電話1") or the note ("7桁") of
// a title.
bool holdsNumber(QStringView half)
{
    int run = 0;
    for (QChar c : half) {
        run = c.isDigit() ? run + 1 : 0;
        if (run >= 3)
            return true;
    }
    return false;
}

// The words of a cell in one width and case, as titles are compared: signs
// and digits dropped ("電話1", "TEL 2", "カルテNo."), and with notes false the
// text in brackets too ("電話1(自宅)" is "電話").
QString titleWords(const QString& half, bool notes)
{
    static const QString signs = QStringLiteral(" \t\u3000\uff65\u30fb()[]<>{}\u3010\u3011\u300c\u300d\uff62\uff63"
                                                "\u3008\u3009\u300a\u300b\u300e\u300f\u3014\u3015"
                                                ":;.,-_/#*=~\u203b\u2010");
    QString out;
    out.reserve(half.size());
    int depth = 0;
    for (QChar c : half) {
        if (!notes) {
            if (kNoteOpen.contains(c)) {
                ++depth;
                continue;
            }
            if (kNoteClose.contains(c)) {
                depth = std::max(0, depth - 1);
                continue;
            }
            if (depth > 0)
                continue;
        }
        if (!c.isDigit() && !signs.contains(c))
            out += c;
    }
    return out;
}

QString halfLower(const QString& cell)
{
    return text::toHalfWidth(cell, text::Convert::All | text::Convert::Hiragana).toLower();
}

// Whether the cell is built of the words clinics write above each of the nine
// columns, alone or joined ("カナ氏名", "患者番号", "TEL 2"), whatever digits
// or brackets stand beside them ("電話番号1(自宅)", "性別(1:男 2:女)",
// "生年月日(8桁)").
bool isTitle(const QString& cell)
{
    static const QList<QString> words = [] {
        QList<QString> w;
        for (const char16_t* word :
             {u"フリガナ", u"ふりがな", u"ヨミガナ", u"よみがな", u"ヨミ", u"よみ", u"読み", u"読み仮名", u"仮名", u"カナ",
              u"かな", u"半角", u"全角", u"氏名", u"名前", u"お名前", u"姓名", u"患者", u"漢字", u"姓", u"名", u"氏",
              u"本人", u"番号", u"id", u"no", u"\u2116", u"診察券", u"カルテ", u"コード", u"cd", u"生年月日", u"誕生日",
              u"生年", u"年月日", u"月日", u"性別", u"性", u"男女", u"郵便", u"〒", u"zip", u"zipcode", u"post",
              u"住所", u"ご住所", u"所在地", u"現住所", u"電話", u"tel", u"phone", u"携帯", u"連絡先", u"自宅",
              u"緊急", u"勤務先", u"会社", u"固定", u"mobile", u"name", u"kana", u"address", u"birthday", u"birth",
              u"sex", u"gender", u"number", u"fax", u"ファックス",
              // The words as their kana are written, half-width too ("ｼﾒｲ",
              // "ｶﾝｼﾞｬﾒｲ"): a name of such words alone stands beside no name
              // or number of a patient.
              u"しめい", u"なまえ", u"かんじゃ", u"かんじ", u"せい", u"めい", u"ばんごう", u"しんさつけん",
              u"せいねんがっぴ", u"たんじょうび", u"せいべつ", u"ゆうびん", u"じゅうしょ", u"でんわ", u"けいたい",
              u"れんらくさき", u"じたく"})
            w << titleWords(halfLower(QString::fromUtf16(word)), true);
        // The longest word first where two start alike.
        std::sort(w.begin(), w.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
        return w;
    }();
    const QString half = halfLower(cell);
    if (holdsNumber(half))
        return false;
    QString t = titleWords(half, false);
    if (t.isEmpty())
        t = titleWords(half, true);  // a title written in brackets alone ("【氏名】")
    if (t.isEmpty() || t.size() > 40)
        return false;
    // ends[k]: t's first k characters split into words.
    QList<bool> ends(t.size() + 1, false);
    ends[0] = true;
    for (qsizetype k = 0; k < t.size(); ++k) {
        if (!ends[k])
            continue;
        for (const QString& w : words)
            if (QStringView(t).mid(k).startsWith(w))
                ends[k + w.size()] = true;
    }
    return ends[t.size()];
}

bool holdsDigit(const QString& field)
{
    for (QChar c : field)
        if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QChar(0xFF10) && c <= QChar(0xFF19)))
            return true;
    return false;
}

// What a field of a line reads as: nothing, a column's title, a patient's
// value (a kana reading in the kana column, a sex, anything
// with a digit), words a patient's name or address is written in (the kanji
// name's and the address's columns), or other words.
enum class Cell { Empty, Title, Value, NameOrAddress, Words };

Cell readCell(qsizetype column, const QString& field)
{
    if (isEmptyField(field))
        return Cell::Empty;
    if (isTitle(field))
        return Cell::Title;
    if (holdsDigit(field))
        return Cell::Value;
    if (column == 0 && readsAsKana(field))
        return Cell::Value;
    if (column == 4 && readSex(field) != kSexUnread)
        return Cell::Value;
    if (column == 1 || column == 6)
        return Cell::NameOrAddress;
    return Cell::Words;
}

// Whether the line is the columns' titles: two or more of its nine fields
// are title words, and the line does not read as a patient: no field is a
// patient's value (so a patient whose telephone reads "03-1234-5678(自宅)" or
// whose postal code reads "〒123-4567" is a patient), and a line whose kana
// column gives a name is a patient when its name or address is no title
// ("ｶﾅ,カナ,,,,,東京都港区芝公園,,").
bool isHeader(const QStringList& f)
{
    int titles = 0;
    bool nameOrAddress = false;
    for (qsizetype i = 0; i < std::min<qsizetype>(9, f.size()); ++i) {
        switch (readCell(i, f.at(i))) {
        case Cell::Value:
            return false;
        case Cell::Title:
            ++titles;
            break;
        case Cell::NameOrAddress:
            nameOrAddress = true;
            break;
        default:
            break;
        }
    }
    if (nameOrAddress && !f.isEmpty() && readsAsKana(f.at(0)))
        return false;
    return titles >= 2;
}

// Whether the line is a title of one cell ("患者一覧表,,,,,,,,"): one field
// not empty, and it is no patient's kana name.
bool isOneCellTitle(const QStringList& f)
{
    qsizetype filled = -1;
    for (qsizetype i = 0; i < std::min<qsizetype>(9, f.size()); ++i) {
        if (isEmptyField(f.at(i)))
            continue;
        if (filled >= 0)
            return false;
        filled = i;
    }
    return filled > 0 || (filled == 0 && !readsAsKana(f.at(0)));
}

// The first of the nine fields that holds a character no column can hold (a
// NUL, another control character), -1 when none does. A line break of a
// quoted field is read by its column (convertFields).
qsizetype fieldWithControl(const QStringList& f)
{
    for (qsizetype i = 0; i < std::min<qsizetype>(9, f.size()); ++i)
        for (QChar c : f.at(i))
            if ((c.unicode() < 0x20 && c != QLatin1Char('\n')) || (c.unicode() >= 0x7F && c.unicode() <= 0x9F))
                return i;
    return -1;
}

// The count of a line's fields up to its last one that holds a value (an
// empty field after the columns carries nothing).
qsizetype filledCount(const QStringList& f)
{
    qsizetype n = f.size();
    while (n > 0 && isEmptyField(f.at(n - 1)))
        --n;
    return n;
}

// A patient as a question names her, on one line: "「山田太郎（ﾔﾏﾀﾞ ﾀﾛｳ）」様"
// by her name and reading, one of them where the other is empty.
QString whoIs(const QString& name, const QString& kana)
{
    const QString n = GfncWithoutBlanks(text::asOneLine(name));
    const QString k = GfncWithoutBlanks(text::asOneLine(kana));
    QString inner = n.isEmpty() ? k : k.isEmpty() || k == n ? n : n + QStringLiteral("（") + k + QStringLiteral("）");
    if (inner.isEmpty())
        inner = QStringLiteral("氏名のない患者");
    return QStringLiteral("「") + inner + QStringLiteral("」様");
}

// A stored patient as a question names her, with her number where the
// question does not give it ("「既存患者（ｷｿﾞﾝ）」様（ID:00001001）").
QString whoHolds(const QString& name, const QString& kana, const QString& ptid, bool withNumber)
{
    return whoIs(name, kana) + (withNumber ? QStringLiteral("（ID:%1）").arg(ptid) : QString());
}

// The hourglass from the chosen file to the end.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

} // namespace

namespace {

// What a telephone field gives.
enum class TelField {
    Stored,       // its digits, or Null when nothing is written but blanks and signs
    Unstorable,   // a telephone that cannot be stored whole or surely: the line is left out
    NoTelephone,  // no telephone at all: the line's columns are shifted, or the cell is wrong
};

// A telephone field as stored: its digits, as the one reader of a telephone
// reads them (common/telephone.h: brackets, dashes, blanks and full-width
// forms taken, words, an index and an extension beside the number dropped).
// Never stored with a digit or a number lost or guessed: more digits than
// the column keeps, a second number after the first, or first digits that
// may be a list's number or the number's own leave the line out, with why;
// a field whose first number has fewer digits than any telephone ("101号室",
// "1-2-3") or none at all ("港区", "なし") holds no telephone.
TelField telephoneField(const QString& field, int column, QVariant* stored, QString* why)
{
    const TelReading tel = GfncReadTel(field);
    const QString& digits = tel.digits;
    *stored = orNull(digits);
    if (digits.isEmpty() && !tel.words)
        return TelField::Stored;
    if (tel.first < kTelMinDigits) {
        *why = kWhyNoTelephone.arg(kColumnNames[column], GfncWithoutBlanks(field));
        return TelField::NoTelephone;
    }
    if (tel.unsure) {
        *why = kWhyUnsureIndex.arg(kColumnNames[column], GfncWithoutBlanks(field));
        return TelField::Unstorable;
    }
    if (digits.size() > kTelDigits) {
        *why = kWhyDigits.arg(kColumnNames[column], GfncWithoutBlanks(field), QString::number(kTelDigits));
        return TelField::Unstorable;
    }
    if (tel.second) {
        *why = kWhySecondNumber.arg(kColumnNames[column], GfncWithoutBlanks(field));
        return TelField::Unstorable;
    }
    return TelField::Stored;
}

// A postal code field as stored: the seven digits of a code in the form the
// registration stores ("160-0023"), fewer digits as they are; false, with
// why, for more digits than a code has.
bool postalField(const QString& field, QVariant* stored, QString* why)
{
    const QString digits = GfncPostDigits(field);
    if (digits.size() > kPostDigits) {
        *why = kWhyDigits.arg(kColumnNames[5], GfncWithoutBlanks(field), QString::number(kPostDigits));
        return false;
    }
    *stored = orNull(digits.size() == kPostDigits ? GfncPostStoredForm(digits) : digits);
    return true;
}

// Converts the fields of a line read whole (nine or more) into row. Every
// value is stored whole, as the registration could store it, or the line is
// left out with the first reason (row->unstorable), the kana reading's first.
// A line break inside a quoted field (Alt+Enter in a spreadsheet's cell) cuts
// nothing: in the address it stays a line break, as the registration's
// address box of three lines holds it; in a name, which the registration
// holds on one line, it is a blank (full-width in the kanji name, whose box
// takes full-width characters); in the other fields a blank, read as any
// blank there ("03-1234-5678" and "090-…" on two lines are two numbers).
void convertFields(const QStringList& in, Row* row)
{
    QStringList f = in;
    for (qsizetype i : {2, 3, 4, 5, 7, 8})
        f[i].replace(QLatin1Char('\n'), QLatin1Char(' '));
    const auto leaveOut = [row](const QString& why) {
        if (row->unstorable.isEmpty())
            row->unstorable = why;
    };
    QString why;
    row->kanaName = readKana(f[0], &why);
    if (row->kanaName.isNull())
        leaveOut(why);
    const QString name = trimRight(breaksAsBlank(f[1], QChar(0x3000)));
    row->knjName = orNull(name);
    if (text::sjisByteCount(name) > patient::kKanjiNameBytes)
        leaveOut(kWhyLonger.arg(kColumnNames[1], QStringLiteral("%1バイト（全角%2文字）")
                                                     .arg(patient::kKanjiNameBytes)
                                                     .arg(patient::kKanjiNameBytes / 2)));
    row->number = f[2];
    why.clear();
    row->chart = chartNumber(f[2], &why);
    if (!why.isEmpty())
        leaveOut(why);
    const QDate born = readBirthDate(f[3]);
    row->bymd = born.isValid() ? QVariant(born.toString(QStringLiteral("yyyy/MM/dd"))) : orNull(GfncWithoutBlanks(f[3]));
    const int sex = readSex(f[4]);
    row->sex = std::max(sex, 0);
    row->sexBlank = sex == kSexBlank;
    if (sex == kSexUnread)
        leaveOut(kWhySex.arg(GfncWithoutBlanks(f[4])));
    if (!postalField(f[5], &row->postNo, &why))
        leaveOut(why);
    const QString address = trimRight(text::withoutEndBreaks(f[6]));
    row->address = orNull(address);
    if (address.size() > patient::kAddressChars)
        leaveOut(kWhyLonger.arg(kColumnNames[6], QStringLiteral("%1文字").arg(patient::kAddressChars)));
    for (const auto& [column, stored] : {std::pair{7, &row->tel1}, std::pair{8, &row->tel2}}) {
        switch (telephoneField(f[column], column, stored, &why)) {
        case TelField::Stored:
            break;
        case TelField::Unstorable:
            leaveOut(why);
            break;
        case TelField::NoTelephone:
            // Its columns are shifted, most likely: none of its values is used.
            if (!row->misread) {
                row->misread = true;
                row->reason = why;
            }
            break;
        }
    }
}

// Reads one record into row. Returns the count of its fields up to the last
// one that holds a value, nine at least; -1 for a line left out before its
// count matters (a quote not closed, the columns' titles, a character no
// column holds), 0 for a short line.
qsizetype readRecord(const Record& record, Row* row)
{
    *row = Row();
    row->line = int(record.line + 1);
    const QStringList& f = record.fields;
    if (record.read != Split::Whole) {
        // Its fields cannot be told apart: none of them is used.
        row->misread = true;
        row->reason = kWhyQuoted;
        return -1;
    }
    if (isHeader(f)) {
        // The titles of the columns are no patient, whatever their count.
        row->misread = true;
        row->heading = true;
        row->reason = kWhyHeader;
        return -1;
    }
    // A NUL or another control character: no column holds it, on either
    // engine; the line is left out, named, rather than stored cut or changed.
    if (const qsizetype column = fieldWithControl(f); column >= 0) {
        row->misread = true;
        row->reason = kWhyControl.arg(kColumnNames[column]);
        return -1;
    }
    // Nine fields need eight commas; the ninth may be empty.
    if (f.size() < kFieldCount)
        return 0;
    convertFields(f, row);
    return std::max(filledCount(f), kFieldCount);
}

// Why a short line refuses the file.
QString whyShort(const Record& record)
{
    if (record.fields.size() <= 1 && isEmptyField(record.fields.value(0)))
        return kWhyEmptyLine;
    return kWhyShortLine.arg(record.fields.size());
}

} // namespace

bool fncParseLine(const QString& line, Row* row)
{
    return readRecord(fncRecords({line}).constFirst(), row) != 0;
}

std::function<QString(QWidget*)>& Import::fileChooser()
{
    static std::function<QString(QWidget*)> chooser;
    return chooser;
}

void Import::cmdPtGet_Click(SysOpeRec& sysOpe)
{
    sysOpe = SysOpeRec();
    if (GfncGetSysOpe(sysOpe, gadoCn) != -1)
        return;
    PVsysOpe = sysOpe;
    if (automatic() && GfncDlg(kTitle, 102) != 6)
        return;
    fncGetPtFromCsv();
}

void Import::setProgressTimings(int showAfterMs, int everyMs)
{
    WorkProgress::setTiming(showAfterMs, everyMs);
}

int Import::fncGetPtFromCsv()
{
    PVstrCsvFile.clear();
    if (fncFileOpen() != -1)
        return 1;
    WaitCursor wait;
    if (m_parent)
        m_parent->repaint();
    // The progress of a long file, from the reading to the commit; it
    // closes before the box that tells the outcome. A stop asked for at any
    // stage is told once nothing is open.
    std::optional<WorkProgress> progress;
    progress.emplace(m_parent, QStringLiteral("frmPtGetProgress"), QStringLiteral("患者情報の取込"));
    m_progress = &*progress;
    m_stopped = false;
    const auto done = [this, &progress] {
        m_progress = nullptr;
        progress.reset();
    };
    const auto unhook = qScopeGuard(done);
    const auto stopped = [&done] {
        done();
        GfncDlg(kTitle, kMsgStopped);
        return 1;
    };
    if (fncGetTxtPtCSV(PVstrCsvFile) != -1)
        return m_stopped ? stopped() : 0;
    const int checked = fncChkLoadPtData();
    if (m_stopped)
        return stopped();
    if (checked == 1)
        return 1;
    // A database busy past its wait has been said (message 34): a wait, not
    // a failure of the file or of the registration.
    if (checked == kBusy)
        return 0;
    const QString name = QStringLiteral("frmPtGetPell.fncGetPtFromCsv");
    if (checked != -1) {
        done();
        if (m_refused.line > 0)
            GfncErrLog(QStringLiteral("2415"), name, kMsgRefusedLine, {QString::number(m_refused.line), m_refused.why});
        else
            GfncErrLog(QStringLiteral("2415"), name, 3, {kFileParam});
        return 0;
    }
    // Every line left out: nothing to write, and the box says so.
    if (std::none_of(PVvarLoadPtData.cbegin(), PVvarLoadPtData.cend(), [](const Row& r) { return r.action != 0; })) {
        m_added = 0;
        m_overwritten = 0;
        m_blankSex.clear();
        done();
        fncTellResult();
        return 1;
    }
    const int registered = fncRegistPatient();
    if (m_stopped)
        return stopped();
    if (registered == 1)
        return 1;
    if (registered == kBusy || registered == kCommitUnknown)
        return 0;
    done();
    if (registered != -1) {
        GfncErrLog(QStringLiteral("2416"), name, 1, {QStringLiteral("患者情報登録失敗")});
        return 0;
    }
    fncTellResult();
    PVvarLoadPtData.clear();
    return -1;
}

void Import::fncTellResult() const
{
    // The box names the first few lines left out (and every heading); the
    // list behind its details button names every one, and every new patient
    // stored without a sex.
    QStringList named, every;
    int leftOut = 0;
    int unnamed = 0;
    for (const Row& r : PVvarLoadPtData) {
        if (r.action != 0)
            continue;
        const QString line = QStringLiteral("%1行目：%2").arg(r.line).arg(r.reason);
        every << line;
        if (++leftOut <= kNamedLines || r.heading)
            named << line;
        else
            ++unnamed;
    }
    if (unnamed > 0)
        named << QStringLiteral("ほか%1行（すべての行は「詳細を表示」で見られます）").arg(unnamed);
    QStringList sexLines;
    for (int line : m_blankSex)
        sexLines << QStringLiteral("%1行目").arg(line);
    QString sexNamed = sexLines.mid(0, kNamedLines).join(QStringLiteral("、"));
    if (sexLines.size() > kNamedLines)
        sexNamed += QStringLiteral("ほか%1行").arg(sexLines.size() - kNamedLines);
    QStringList details;
    if (!every.isEmpty())
        details << QStringLiteral("取り込まなかった行：%1件").arg(leftOut) << every;
    if (!sexLines.isEmpty()) {
        if (!details.isEmpty())
            details << QString();
        details << QStringLiteral("性別が空欄のため男性として登録した行：%1件").arg(sexLines.size()) << sexLines;
    }
    const msgbox::Details list(details.join(QLatin1Char('\n')));
    const QString added = QString::number(m_added);
    const QString overwritten = QString::number(m_overwritten);
    if (leftOut == 0 && sexLines.isEmpty())
        GfncDlg(kTitle, kMsgDone, {added, overwritten});
    else if (leftOut == 0)
        GfncDlg(kTitle, kMsgDoneBlankSex, {added, overwritten, sexNamed});
    else if (m_added + m_overwritten == 0)
        GfncDlg(kTitle, kMsgAllLeftOut, {QString::number(leftOut), named});
    else if (sexLines.isEmpty())
        GfncDlg(kTitle, kMsgSomeLeftOut, {added, overwritten, QString::number(leftOut), named});
    else
        GfncDlg(kTitle, kMsgSomeLeftOutBlankSex, {added, overwritten, sexNamed, QString::number(leftOut), named});
}

int Import::fncFileOpen()
{
    QString path;
    if (fileChooser()) {
        path = fileChooser()(m_parent);
        if (path.isNull())
            return 1;
    } else {
        QFileDialog dlg(m_parent, QString(), QString(),
                        QStringLiteral("csvファイル (*.csv);;すべてのファイル (*.*)"));
        dlg.setFileMode(QFileDialog::AnyFile);
        dlg.setAcceptMode(QFileDialog::AcceptOpen);
        if (dlg.exec() != QDialog::Accepted)
            return 1;
        path = dlg.selectedFiles().value(0);
    }
    if (path.isEmpty())
        return 0;
    PVstrCsvFile = path;
    return -1;
}

int Import::fncGetTxtPtCSV(const QString& path)
{
    PVvarLoadPtData.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        GfncErrLog(QStringLiteral("2422"), QStringLiteral("frmPtGetPell.fncGetTxtPtCSV"), 1, {file.errorString()});
        return 0;
    }
    FileText read = fncFileText(file.readAll());
    file.close();
    // The encoding is known before any line is taken (ptImportText.h): a
    // file refused for it names the line it shows in.
    switch (read.refusal) {
    case FileText::Refusal::None:
        break;
    case FileText::Refusal::NotCp932:
        GfncDlg(kTitle, kMsgEncoding, {QString::number(read.line)});
        return 0;
    case FileText::Refusal::Utf8:
        GfncDlg(kTitle, kMsgUtf8, {QString::number(read.line)});
        return 0;
    case FileText::Refusal::Mixed: {
        const QString utf8 = QStringLiteral("UTF-8"), cp932 = QStringLiteral("シフトJIS");
        GfncDlg(kTitle, kMsgMixed,
                {QString::number(read.line), read.lineUtf8 ? utf8 : cp932, read.lineUtf8 ? cp932 : utf8});
        return 0;
    }
    }
    const QList<Record> records = fncRecords(fncTextLines(read.text));
    read.text.clear();
    if (m_progress)
        m_progress->stage(QStringLiteral("ファイルを読み取っています。"), records.size(), true);
    // The short line that refuses the file, -1 when none does.
    qsizetype shortLine = -1;
    // The columns a line has: the nine of the file, or as many as the
    // columns' titles above it name; and where they are said.
    qsizetype columns = kFieldCount;
    const QString* columnsOf = &kColumnsOfFile;
    PVvarLoadPtData.reserve(records.size());
    static const QStringList unread;
    // Whether the line before is a title of one cell (a line that is not a
    // patient's), left out when the columns' titles follow it.
    bool titleBefore = false;
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (!progressed(i)) {
            PVvarLoadPtData.clear();
            return 0;
        }
        const Record& record = records.at(i);
        Row row;
        qsizetype count = readRecord(record, &row);
        const bool oneCell = isOneCellTitle(record.read == Split::Whole ? record.fields : unread);
        if (count == 0 && oneCell && i + 1 < records.size()) {
            // A title written without the commas of the columns, before
            // the columns' titles: no short line of patients.
            Row header;
            if (readRecord(records.at(i + 1), &header) < 0 && header.heading)
                count = -1;
        }
        if (count == 0) {
            shortLine = i;
            break;
        }
        if (row.heading && titleBefore) {
            Row& title = PVvarLoadPtData.last();
            title.misread = true;
            title.heading = true;
            title.reason = kWhyTitle;
        }
        if (count < 0 && !row.misread) {
            row.misread = true;
            row.heading = true;
            row.reason = kWhyTitle;
        }
        if (row.heading && record.read == Split::Whole && filledCount(record.fields) >= 2) {
            columns = std::max(filledCount(record.fields), kFieldCount);
            columnsOf = &kColumnsOfTitles;
        }
        // A value beyond the columns: the line's fields are shifted (a
        // comma inside a value), whatever the other lines do. It is left
        // out whole, never stored, for this reason before any other.
        if (count > columns) {
            row.misread = true;
            row.reason = kWhyColumns.arg(count).arg(*columnsOf).arg(columns);
        }
        titleBefore = oneCell && !row.heading;
        PVvarLoadPtData.append(row);
    }
    const QString name = QStringLiteral("frmPtGetPell.fncGetTxtPtCSV");
    if (shortLine >= 0) {
        // Nothing is read, the complete lines before it neither; the line
        // is named, so that it can be found among thousands.
        PVvarLoadPtData.clear();
        const Record& record = records.at(shortLine);
        GfncErrLog(QStringLiteral("2421"), name, kMsgRefusedLine,
                   {QString::number(record.line + 1), whyShort(record)});
        return 0;
    }
    if (PVvarLoadPtData.isEmpty()) {
        GfncErrLog(QStringLiteral("2421"), name, 3, {kFileParam});
        return 0;
    }
    return -1;
}

int Import::fncChkLoadPtData()
{
    m_refused = {};
    m_chartKnown.clear();
    const qsizetype n = PVvarLoadPtData.size();
    if (m_progress)
        m_progress->stage(QStringLiteral("内容を確かめています。"), 3 * n, true);
    try {
        for (qsizetype i = 0; i < n; ++i) {
            if (!progressed(i))
                return 1;
            Row& r = PVvarLoadPtData[i];
            if (r.misread) {
                r.action = 0;
                continue;
            }
            // A line without a kana reading, or with a value that cannot be
            // stored whole, is left out with the first reason.
            r.action = r.unstorable.isEmpty() ? 1 : 0;
            r.reason = r.unstorable;
            r.ptid.clear();
            r.holderAsked = false;
            r.overwritesRow = -1;
            // Whatever its action, a full-width number or a birth date that is
            // no date refuses the file, naming the line.
            if (text::toHalfWidth(r.number) != r.number) {
                m_refused = {r.line, kWhyFullWidthNumber.arg(r.number)};
                return 0;
            }
            if (!r.bymd.isNull() && !readBirthDate(r.bymd.toString()).isValid()) {
                m_refused = {r.line, kWhyBadDate.arg(r.bymd.toString())};
                return 0;
            }
        }

        if (!automatic()) {
            const QString drOnly = PVsysOpe.dronlyid;
            const QString adminOnly = PVsysOpe.adminonlyid;
            for (qsizetype i = 0; i < n; ++i) {
                if (!progressed(n + i))
                    return 1;
                Row& r = PVvarLoadPtData[i];
                if (r.action != 1)
                    continue;
                // The whole field counts: a number is never cut to fit, and a
                // field longer than the eight characters the chart number keeps
                // is no number either.
                QString num = normalisedNumber(r.number);
                if (num.isEmpty()) {
                    r.action = 0;
                    r.reason = kWhyNoNumber;
                } else if (r.number.size() <= 8 && text::isAllDigits(num) && num.size() <= 8) {
                    num = num.rightJustified(8, QLatin1Char('0'));
                    if (num == drOnly || num == adminOnly) {
                        // The file is refused at the line that holds it.
                        GfncDlg(kTitle, kMsgRefusedLine,
                                {QString::number(r.line), kWhyReserved.arg(GfncWithoutBlanks(r.number), num)});
                        return 1;
                    }
                    r.ptid = num;
                } else {
                    // Yes stops the import; No goes on without the line.
                    const int answer = GfncDlg(kTitle, kMsgBadNumber, {QString::number(r.line), r.number},
                                               msgbox::StopsWith{msgbox::Yes});
                    if (answer == 6)
                        return 1;
                    r.action = 0;
                    r.reason = kWhyBadNumber;
                }
            }
        }

        // The stored patients, read once, with who holds each number and
        // each chart number (by key: common/identity.h).
        QHash<QString, Holder> holders, charts;
        const QSet<QString> stored = storedPatients(&holders, &charts);
        m_known = stored;
        // A number no patient holds that a deleted patient's rows carry is
        // left out before anything is asked about it.
        if (!automatic())
            fncLeaveOutCarried(stored);
        // The last earlier line that writes each number and chart number:
        // the patient it names from there on.
        QHash<QString, qsizetype> numberLine, chartLine;
        for (qsizetype i = 0; i < n; ++i) {
            if (!progressed(2 * n + i))
                return 1;
            Row& r = PVvarLoadPtData[i];
            if (r.action != 1)
                continue;
            const QString chart = GfncWithoutBlanks(r.chart);
            const auto heldChart = charts.constFind(chart);
            const bool chartHeld = !chart.isEmpty() && heldChart != charts.constEnd();
            if (chartHeld)
                m_chartKnown.insert(chart, *heldChart);
            if (!automatic()) {
                // A chart number names one patient: one another stored
                // patient holds leaves the line out.
                if (chartHeld && heldChart->ptid != r.ptid) {
                    r.action = 0;
                    r.reason = kWhyChartHeld.arg(chart, whoHolds(heldChart->name, heldChart->kana, heldChart->ptid, true));
                    continue;
                }
                const auto held = holders.constFind(r.ptid);
                const int answer = askOverwrite(i, QStringLiteral("ID:") + r.ptid,
                                                held == holders.constEnd() ? nullptr : &*held,
                                                numberLine.value(r.ptid, -1), false);
                if (answer == 2)
                    return 1;
                if (answer != 0) {
                    r.action = answer == 6 ? 2 : 0;
                    if (r.action == 0)
                        r.reason = kWhyNotOverwritten;
                    // Yes overwrites the patient stored now, no other one.
                    r.holderAsked = r.action == 2 && !numberLine.contains(r.ptid);
                    r.holderName = held == holders.constEnd() ? QString() : held->name;
                    r.holderKey = held == holders.constEnd() ? QString() : held->key;
                }
            } else if (!chart.isEmpty()) {
                // Under automatic numbering the chart number tells the
                // patient: one held is asked about as an overwrite of its
                // holder.
                const qsizetype byLine = chartLine.value(chart, -1);
                const int answer = askOverwrite(i, QStringLiteral("カルテ番号「%1」").arg(chart),
                                                chartHeld ? &*heldChart : nullptr, byLine, false);
                if (answer == 2)
                    return 1;
                if (answer == 7) {
                    r.action = 0;
                    r.reason = kWhyChartNotOverwritten.arg(chart);
                } else if (answer == 6 && byLine >= 0) {
                    r.action = 2;
                    r.overwritesRow = byLine;
                } else if (answer == 6) {
                    r.action = 2;
                    r.ptid = heldChart->ptid;
                    r.holderAsked = true;
                    r.holderName = heldChart->name;
                    r.holderKey = heldChart->key;
                }
            }
            if (r.action == 0)
                continue;
            if (!r.ptid.isEmpty())
                numberLine.insert(r.ptid, i);
            if (!chart.isEmpty())
                chartLine.insert(chart, i);
        }
        return -1;
    } catch (const db::Error& e) {
        if (e.busy()) {
            GfncDlg(34);
            return kBusy;
        }
        GfncErrLog(QStringLiteral("2425"), QStringLiteral("frmPtGetPell.fncChkLoadPtData"), 1, {e.text()});
        return 0;
    }
}

int Import::askOverwrite(qsizetype i, const QString& numberText, const Holder* holder, qsizetype byLine,
                         bool meanwhile)
{
    const Row& r = PVvarLoadPtData.at(i);
    const QString line = QString::number(r.line);
    const QString who = whoIs(r.knjName.toString(), r.kanaName.toString());
    if (byLine >= 0) {
        const Row& earlier = PVvarLoadPtData.at(byLine);
        return GfncDlg(kTitle, kMsgOverwriteLine,
                       {numberText, QString::number(earlier.line),
                        whoIs(earlier.knjName.toString(), earlier.kanaName.toString()), line, who});
    }
    if (!holder)
        return 0;
    const bool byChart = !numberText.startsWith(QLatin1String("ID:"));
    if (meanwhile)
        return GfncDlg(kTitle, kMsgHolderChanged,
                       {numberText, whoHolds(holder->name, holder->kana, holder->ptid, byChart), line, who});
    return GfncDlg(kTitle, kMsgOverwriteStored,
                   {numberText, whoHolds(holder->name, holder->kana, holder->ptid, byChart), line, who});
}

bool Import::progressed(qsizetype done)
{
    if (m_progress && !m_progress->step(done))
        m_stopped = true;
    return !m_stopped;
}

void Import::fncLeaveOutCarried(const QSet<QString>& stored)
{
    // The numbers a line would insert: a line that overwrites a stored
    // patient keeps that patient's rows, rightly.
    QSet<QString> inserted;
    for (const Row& r : PVvarLoadPtData)
        if (r.action != 0 && !r.ptid.isEmpty() && !stored.contains(r.ptid))
            inserted.insert(r.ptid);
    const QSet<QString> carried = GfncPtidsCarried(*gadoCn, inserted);
    for (Row& r : PVvarLoadPtData)
        if (r.action != 0 && carried.contains(r.ptid)) {
            r.action = 0;
            r.reason = kWhyCarried;
        }
}

QSet<QString> Import::storedPatients(QHash<QString, Holder>* byNumber, QHash<QString, Holder>* byChart)
{
    QSet<QString> stored;
    QSqlQuery q =
        gadoCn->query(QStringLiteral("SELECT ptid, KnjName, knaname, ptkey, ChartNo FROM PATIENT ORDER BY ptid"));
    while (q.next()) {
        const QString ptid = q.value(0).toString();
        stored.insert(ptid);
        const Holder who{ptid, identity::storedName(q.value(1)), identity::storedName(q.value(2)),
                         identity::storedName(q.value(3))};
        byNumber->insert(ptid, who);
        const QString chart = GfncWithoutBlanks(identity::storedName(q.value(4)));
        if (!chart.isEmpty() && !byChart->contains(chart))
            byChart->insert(chart, who);
    }
    return stored;
}

int Import::fncRegistPatient()
{
    // What another desk stored or changed after the checks read the patients
    // (a typed number or a chart number stored meanwhile, a patient asked
    // about who is another one now) is found under the lock of the patient
    // numbers; the transaction is then rolled back before anything is
    // written, each such line asked again naming who holds its number now (a
    // chart number under typed numbers: left out and named), and the whole
    // written again. Nothing is written while a question is open.
    for (;;) {
        QList<qsizetype> taken, othersNow, chartsTaken;
        const int written = fncWritePatients(&taken, &othersNow, &chartsTaken);
        if (written == 2)
            return 1;  // the desk's stop: rolled back
        if (written != 1)
            return written;
        for (qsizetype i : taken) {
            Row& r = PVvarLoadPtData[i];
            const Holder now = m_holdersNow.value(r.ptid);
            const int answer = askOverwrite(i, QStringLiteral("ID:") + r.ptid, &now, -1, false);
            if (answer == 2)
                return 1;
            r.action = answer == 6 ? 2 : 0;
            if (r.action == 0)
                r.reason = kWhyNotOverwritten;
            r.holderAsked = r.action == 2;
            r.holderName = now.name;
            r.holderKey = now.key;
            m_known.insert(r.ptid);
        }
        for (qsizetype i : othersNow) {
            Row& r = PVvarLoadPtData[i];
            const Holder now = m_holdersNow.value(r.ptid);
            const int answer = askOverwrite(i, QStringLiteral("ID:") + r.ptid, &now, -1, true);
            if (answer == 2)
                return 1;
            if (answer == 6) {
                r.holderName = now.name;
                r.holderKey = now.key;
            } else {
                r.action = 0;
                r.reason = kWhyHolderChanged.arg(text::asOneLine(now.name));
            }
        }
        for (qsizetype i : chartsTaken) {
            Row& r = PVvarLoadPtData[i];
            const QString chart = GfncWithoutBlanks(r.chart);
            const auto now = m_chartsNow.constFind(chart);
            if (now == m_chartsNow.constEnd()) {
                // The patient the user said Yes to holds it no more (deleted
                // or changed at another desk): never someone else instead.
                m_chartKnown.remove(chart);
                r.action = 0;
                r.reason = kWhyChartHolderGone.arg(chart);
                continue;
            }
            m_chartKnown.insert(chart, *now);
            if (!automatic()) {
                r.action = 0;
                r.reason = kWhyChartHeld.arg(chart, whoHolds(now->name, now->kana, now->ptid, true));
                continue;
            }
            // Asked again: "after the question" where the desk said Yes to
            // another holder, else as any stored chart number.
            const bool askedBefore = r.action == 2 && r.holderAsked;
            const int answer =
                askOverwrite(i, QStringLiteral("カルテ番号「%1」").arg(chart), &*now, -1, askedBefore);
            if (answer == 2)
                return 1;
            r.overwritesRow = -1;
            if (answer == 6) {
                r.action = 2;
                r.ptid = now->ptid;
                r.holderAsked = true;
                r.holderName = now->name;
                r.holderKey = now->key;
            } else {
                r.action = 0;
                r.reason = kWhyChartNotOverwritten.arg(chart);
            }
        }
    }
}

int Import::fncWritePatients(QList<qsizetype>* taken, QList<qsizetype>* othersNow, QList<qsizetype>* chartsTaken)
{
    const QString name = QStringLiteral("frmPtGetPell.fncRegistPatient");
    db::Connection& cn = *gadoCn;
    // An overwrite writes the columns whose cells hold a value (bound Null:
    // the stored value kept) and keeps the rest.
    QStringList set;
    for (const char* c : {"ChartNo", "KnjName", "knaname", "Postno", "address", "htelno", "Mtelno", "Gender", "Bymd"})
        set << QStringLiteral("%1 = COALESCE(?, %1)").arg(QLatin1String(c));
    // A new patient: the file's columns, and every other column the import
    // fills its fixed starting value (the columns it does not name take the
    // table's defaults).
    const QStringList insertColumns{QStringLiteral("ptid"),    QStringLiteral("ChartNo"), QStringLiteral("KnjName"),
                                    QStringLiteral("knaname"), QStringLiteral("Postno"),  QStringLiteral("address"),
                                    QStringLiteral("htelno"),  QStringLiteral("Mtelno"),  QStringLiteral("Gender"),
                                    QStringLiteral("Bymd"),    QStringLiteral("ptkey")};
    db::BulkWriter::Fixed fixed;
    for (const char* c : {"Faxno", "Jobid", "Jname", "Jtelno", "Hygienist", "attelno", "atmlad", "lastdate", "Nextdate",
                          "Nexttime", "cwtelno", "Psid"})
        fixed.append({QString::fromLatin1(c), QVariant()});
    for (const char* c : {"DrId", "Nextrecall", "Outtype", "Conff", "Comef", "recallf", "Canf"})
        fixed.append({QString::fromLatin1(c), 0});
    fixed.append({QStringLiteral("Timezone"), 3});
    for (int k = 1; k <= 7; ++k) {
        fixed.append({QStringLiteral("hopef%1").arg(k), 0});
        fixed.append({QStringLiteral("hzone%1").arg(k), 0});
        fixed.append({QStringLiteral("htime%1").arg(k), QVariant()});
        fixed.append({QStringLiteral("hcond%1").arg(k), 0});
    }
    qsizetype accepted = 0;
    for (const Row& r : std::as_const(PVvarLoadPtData))
        accepted += r.action != 0 ? 1 : 0;
    bool open = false;
    try {
        db::Transaction tx(cn);  // rolls back on any exit but the commit
        open = true;
        // Drawn and typed numbers alike are stored under the lock, so that no
        // other desk stores one of them before this transaction ends.
        GfncLockPtid(cn);
        m_holdersNow.clear();
        m_chartsNow.clear();
        const QSet<QString> stored = storedPatients(&m_holdersNow, &m_chartsNow);
        const auto sameHolder = [](const QHash<QString, Holder>& a, const QHash<QString, Holder>& b, const QString& k) {
            const auto x = a.constFind(k);
            const auto y = b.constFind(k);
            if (x == a.constEnd() || y == b.constEnd())
                return (x == a.constEnd()) == (y == b.constEnd());
            return x->ptid == y->ptid && x->key == y->key;
        };
        for (qsizetype i = 0; i < PVvarLoadPtData.size(); ++i) {
            const Row& r = PVvarLoadPtData.at(i);
            if (r.action == 0)
                continue;
            const QString chart = GfncWithoutBlanks(r.chart);
            const auto holder = m_chartsNow.constFind(chart);
            // An overwrite acts on the patient it asked about: by her key
            // and name now, her row taken for the rest of the transaction
            // (a deletion at another desk waits for the import).
            const identity::Held held = r.action == 2 && r.holderAsked && stored.contains(r.ptid)
                                            ? identity::patient(cn, r.ptid, r.holderName, r.holderKey, true)
                                            : identity::Held::Same;
            const bool other = held != identity::Held::Same;
            if (!automatic()) {
                if (stored.contains(r.ptid) && !m_known.contains(r.ptid))
                    taken->append(i);
                else if (held == identity::Held::Other)
                    othersNow->append(i);
                else if (!chart.isEmpty() && holder != m_chartsNow.constEnd() && holder->ptid != r.ptid)
                    chartsTaken->append(i);
            } else if (!chart.isEmpty() && (other || !sameHolder(m_chartsNow, m_chartKnown, chart))) {
                chartsTaken->append(i);
            }
        }
        if (!taken->isEmpty() || !othersNow->isEmpty() || !chartsTaken->isEmpty()) {
            cn.rollback();
            open = false;
            GfncIsoLation0(gadoCn);
            return 1;
        }
        // Again under the lock: a number that a deleted patient's rows
        // carry now (the patient deleted at another desk since the checks,
        // say) is never inserted.
        if (!automatic())
            fncLeaveOutCarried(stored);
        // The patients added and overwritten, each counted once: a number the
        // file writes again is one patient, and a patient this import adds
        // stays added when a later line writes it again.
        QSet<QString> added, overwritten;
        // The number each line wrote, for a later line that overwrites it.
        QHash<qsizetype, QString> rowPtid;
        m_blankSex.clear();
        GclsPtidSequence numbers;
        // New rows go through the engine's own interface (one reused sqlite3
        // statement, PostgreSQL COPY); what reads the table after them (a
        // number drawn from the database, an overwrite of a row this import
        // added) comes after a flush.
        db::BulkWriter insert(cn, QStringLiteral("PATIENT"), insertColumns, fixed);
        QSqlQuery update = cn.prepare(QStringLiteral("UPDATE PATIENT SET ") + set.join(QStringLiteral(", "))
                                      + QStringLiteral(" WHERE ptid = ?"));
        if (m_progress)
            m_progress->stage(QStringLiteral("登録しています。"), accepted, true);
        qsizetype done = 0;
        for (qsizetype i = 0; i < PVvarLoadPtData.size(); ++i) {
            const Row& r = PVvarLoadPtData.at(i);
            if (r.action == 0)
                continue;
            // The desk's stop: nothing of the import is kept.
            if (!progressed(done++)) {
                cn.rollback();
                open = false;
                GfncIsoLation0(gadoCn);
                return 2;
            }
            QString ptid = r.ptid;
            bool overwrite = r.action == 2;
            if (overwrite && r.overwritesRow >= 0) {
                ptid = rowPtid.value(r.overwritesRow);
                overwrite = !ptid.isEmpty();
            }
            bool written = false;
            if (overwrite) {
                insert.flush();
                const QVariantList cells{orNull(GfncWithoutBlanks(r.chart)).isNull() ? QVariant() : QVariant(r.chart),
                                         r.knjName, r.kanaName, r.postNo, r.address, r.tel1, r.tel2,
                                         r.sexBlank ? QVariant() : QVariant(r.sex), r.bymd};
                cn.run(update, cells + QVariantList{ptid});
                written = update.numRowsAffected() > 0;
                if (written && !added.contains(ptid))
                    overwritten.insert(ptid);
            }
            // A number asked as a repeat of a line the user left out is not
            // stored yet: the line is inserted instead of lost.
            if (!written) {
                // Each number is drawn inside this transaction, under the
                // lock taken above, so the rows inserted before it count as
                // taken.
                if (automatic()) {
                    if (numbers.readsDatabase())
                        insert.flush();
                    const int drawn = numbers.next(ptid, gadoCn);
                    if (drawn == kBusy)
                        throw db::Error(QStringLiteral("患者番号の採番"), true);  // told as busy below
                    if (drawn != -1) {
                        cn.rollback();
                        GfncIsoLation0(gadoCn);
                        return 0;  // logged by the numbering
                    }
                }
                insert.add(ptid);
                for (const QVariant& v : {QVariant(r.chart), r.knjName, r.kanaName, r.postNo, r.address, r.tel1,
                                          r.tel2, QVariant(r.sex), r.bymd})
                    insert.add(v);
                // A key of her own (an overwrite above keeps the stored one).
                insert.add(identity::newPatientKey());
                insert.endRow();
                added.insert(ptid);
                if (r.sexBlank)
                    m_blankSex << r.line;
            }
            rowPtid.insert(i, ptid);
        }
        insert.flush();
        const QString check = QStringLiteral("患者情報の一覧で、ファイルの患者が登録されたかどうかを確かめてから、"
                                             "取り込み直すかどうかを決めてください。");
        if (tx.commit(GfncTellUnconfirmed(check)) != db::Commit::Kept) {
            GfncIsoLation0(gadoCn);
            return kCommitUnknown;
        }
        open = false;
        m_added = int(added.size());
        m_overwritten = int(overwritten.size());
        GfncIsoLation0(gadoCn);
        return -1;
    } catch (const db::Error& e) {
        if (open && cn.inTransaction()) {
            try {
                cn.rollback();
            } catch (const db::Error&) {
            }
        }
        GfncIsoLation0(gadoCn);
        if (e.busy()) {
            // A wait past the busy time-out (another desk holds the lock of
            // the patient numbers, say): message 34 alone, nothing logged.
            GfncDlg(34);
            return kBusy;
        }
        GfncErrLog(QStringLiteral("2426"), name, 1, {e.text()});
        return 0;
    }
}

} // namespace ptimport
