-- Korvo database set-up script.
-- Creates every table of the reservation book with its reference rows.
-- Runs unchanged on SQLite and on PostgreSQL (database created with the C collation).
-- Portable SQL only: INTEGER, VARCHAR(n), NUMERIC(p,s), unquoted identifiers
-- (PostgreSQL folds them to lower case; the program reads fields ignoring case).
-- Dates are text 'yyyy/mm/dd', times 'hh:mm', stamps 'yyyy/mm/dd hh:mm:ss'.
-- Every statement ends with a semicolon at the end of a line.

-- ---------------------------------------------------------------------------
-- Settings: exactly one row
-- ---------------------------------------------------------------------------
CREATE TABLE SYS_OPE (
    dentname VARCHAR(255),
    Dentkana VARCHAR(255),
    Micode VARCHAR(40),
    Dentpost VARCHAR(20),
    Dentadd VARCHAR(255),
    Denttel VARCHAR(40),
    Dentfax VARCHAR(40),
    Smtp VARCHAR(255),
    Pop VARCHAR(10),
    mluser VARCHAR(255),
    mlpwd VARCHAR(255),
    Atrsvf INTEGER,
    Initf INTEGER,
    minitime INTEGER,
    recaref INTEGER,
    Lastym VARCHAR(7),
    maxrsv INTEGER,
    rsvbasef INTEGER,
    chairnum INTEGER,
    lastday VARCHAR(10),
    myadd VARCHAR(255),
    Exitf INTEGER,
    mlsvto INTEGER,
    Ptgettype INTEGER,
    Lastacmkymd VARCHAR(10),
    mcrf INTEGER,
    mcrport INTEGER,
    maxdrnum INTEGER,
    Lastcimkymd VARCHAR(10),
    dbbklocaldir VARCHAR(1000),
    removaldir VARCHAR(1000),
    carelearn INTEGER,
    pellgbsver VARCHAR(40),
    dronlyid VARCHAR(20),
    adminonlyid VARCHAR(20),
    dronlypwd VARCHAR(255),
    adminonlypwd VARCHAR(255),
    initdispf INTEGER,
    defprnf INTEGER,
    prnsizef INTEGER,
    BkupDir VARCHAR(1000),
    autobkupf INTEGER,
    mailfooter VARCHAR(4000),
    modef INTEGER,
    rsvstdstr VARCHAR(100),
    -- Mail: 0 lets the mail go unencrypted to a server of the clinic's own
    -- network; Null or 1: encrypted only.
    mltls INTEGER
);

-- A clinic not yet set up: the first start opens the settings window.
-- 30-minute frames, a 180-day horizon, up to 10 doctors or items,
-- one booking a day per patient, reservations per doctor, clinic wording.
-- No password of any kind is shipped: the password columns stay Null.
INSERT INTO SYS_OPE (
    dentname, Dentkana, Micode, Dentpost, Dentadd, Denttel, Dentfax,
    Smtp, Pop, mluser, mlpwd,
    Atrsvf, Initf, minitime, recaref, Lastym, maxrsv, rsvbasef, chairnum, lastday,
    myadd, Exitf, mlsvto, Ptgettype, Lastacmkymd, mcrf, mcrport, maxdrnum,
    Lastcimkymd, dbbklocaldir, removaldir, carelearn, pellgbsver,
    dronlyid, adminonlyid, dronlypwd, adminonlypwd,
    initdispf, defprnf, prnsizef, BkupDir, autobkupf, mailfooter, modef, rsvstdstr
) VALUES (
    NULL, NULL, NULL, NULL, NULL, NULL, NULL,
    NULL, NULL, NULL, NULL,
    0, 0, 2, 0, NULL, 180, 0, 0, '2001/01/01',
    NULL, 1, 30000, 0, NULL, 0, 0, 10,
    NULL, NULL, NULL, 0, NULL,
    '99999999', '99999998', NULL, NULL,
    0, 0, 1, NULL, 0, NULL, 1, NULL
);

-- ---------------------------------------------------------------------------
-- Frames and bookings
-- ---------------------------------------------------------------------------
-- One row per frame: doctor or item, day, start, end and place.
-- A frame of another length at the same start is another frame.
CREATE TABLE RESERV (
    drid INTEGER NOT NULL,
    tymd VARCHAR(10) NOT NULL,
    stime VARCHAR(5) NOT NULL,
    etime VARCHAR(5) NOT NULL,
    ttno INTEGER NOT NULL,
    firstf INTEGER DEFAULT 0,
    ptid VARCHAR(8),
    startf INTEGER DEFAULT 0,
    status INTEGER DEFAULT 0,
    nexttmin INTEGER,
    nextcare VARCHAR(255),
    memo VARCHAR(4000),
    ftelno VARCHAR(40),
    fname VARCHAR(100),
    fage INTEGER,
    ludate VARCHAR(19),
    gid VARCHAR(10),
    rsvid INTEGER,
    gikf INTEGER DEFAULT 0,
    posdate VARCHAR(10),
    careid INTEGER DEFAULT 0
);
CREATE UNIQUE INDEX ux_reserv_frame ON RESERV (drid, tymd, stime, etime, ttno);
CREATE INDEX ix_reserv_tymd ON RESERV (tymd);
CREATE INDEX ix_reserv_ptid ON RESERV (ptid);
CREATE INDEX ix_reserv_rsvid ON RESERV (rsvid);

-- One row per doctor and day (reservations per doctor only).
CREATE TABLE DR_SCH (
    drid INTEGER NOT NULL,
    tymd VARCHAR(10) NOT NULL,
    closef INTEGER DEFAULT 0,
    status INTEGER DEFAULT 0,
    rsvmax INTEGER,
    Startt1 VARCHAR(5),
    Endt1 VARCHAR(5),
    Startt2 VARCHAR(5),
    Endt2 VARCHAR(5),
    Startt3 VARCHAR(5),
    Endt3 VARCHAR(5),
    Startt4 VARCHAR(5),
    Endt4 VARCHAR(5),
    Startt5 VARCHAR(5),
    Endt5 VARCHAR(5),
    Startt6 VARCHAR(5),
    Endt6 VARCHAR(5),
    Startt7 VARCHAR(5),
    Endt7 VARCHAR(5),
    Startt8 VARCHAR(5),
    Endt8 VARCHAR(5),
    PRIMARY KEY (drid, tymd)
);
CREATE INDEX ix_dr_sch_tymd ON DR_SCH (tymd);

-- Booking-number counter: exactly one row, the last number handed out.
CREATE TABLE RSV_ID (
    rsvid INTEGER
);
INSERT INTO RSV_ID (rsvid) VALUES (0);

-- Patient numbers: exactly one row, taken (its lock) by every transaction that
-- draws a new patient number or inserts a new patient, before it reads which
-- numbers are in use, so that two desks never give out or store one number
-- twice. The value itself has no meaning.
CREATE TABLE PT_ID (
    lockno INTEGER
);
INSERT INTO PT_ID (lockno) VALUES (0);

-- Visit history, filled by the daily closing.
CREATE TABLE PT_RSV_HST (
    ptid VARCHAR(8),
    rsvdate VARCHAR(16),
    rsvcare VARCHAR(255),
    rsvkbn INTEGER DEFAULT 0,
    Result INTEGER
);
CREATE INDEX ix_pt_rsv_hst_ptid ON PT_RSV_HST (ptid, rsvdate);
CREATE INDEX ix_pt_rsv_hst_rsvdate ON PT_RSV_HST (rsvdate);

-- Memo of a day.
CREATE TABLE MEMO (
    ymd VARCHAR(10) NOT NULL,
    memo VARCHAR(8000),
    fcolor INTEGER,
    fname VARCHAR(100),
    fsize NUMERIC(9,4),
    fbold INTEGER,
    fitalic INTEGER,
    fstrikethru INTEGER,
    funderline INTEGER,
    bcolr INTEGER,
    PRIMARY KEY (ymd)
);

-- ---------------------------------------------------------------------------
-- Patients
-- ---------------------------------------------------------------------------
-- Columns the registration window does not write take these defaults on insert.
-- ptkey tells the patient apart from another one given the same number later:
-- a key of her own from the row's first insert, kept through every update (a
-- corrected name is the same person); Null for a row written by another program.
CREATE TABLE PATIENT (
    ptid VARCHAR(8) NOT NULL,
    ChartNo VARCHAR(20),
    KnjName VARCHAR(100),
    knaname VARCHAR(100),
    Postno VARCHAR(10),
    address VARCHAR(255),
    htelno VARCHAR(20),
    Mtelno VARCHAR(20),
    Faxno VARCHAR(20),
    Gender INTEGER DEFAULT 0,
    Bymd VARCHAR(10),
    Jobid INTEGER,
    Jname VARCHAR(100),
    Jtelno VARCHAR(20),
    DrId INTEGER DEFAULT 0,
    Hygienist VARCHAR(100),
    Nextrecall INTEGER DEFAULT 0,
    hopef1 INTEGER DEFAULT 0,
    hopef2 INTEGER DEFAULT 0,
    hopef3 INTEGER DEFAULT 0,
    hopef4 INTEGER DEFAULT 0,
    hopef5 INTEGER DEFAULT 0,
    hopef6 INTEGER DEFAULT 0,
    hopef7 INTEGER DEFAULT 0,
    hzone1 INTEGER DEFAULT 0,
    hzone2 INTEGER DEFAULT 0,
    hzone3 INTEGER DEFAULT 0,
    hzone4 INTEGER DEFAULT 0,
    hzone5 INTEGER DEFAULT 0,
    hzone6 INTEGER DEFAULT 0,
    hzone7 INTEGER DEFAULT 0,
    htime1 VARCHAR(5),
    htime2 VARCHAR(5),
    htime3 VARCHAR(5),
    htime4 VARCHAR(5),
    htime5 VARCHAR(5),
    htime6 VARCHAR(5),
    htime7 VARCHAR(5),
    hcond1 INTEGER DEFAULT 0,
    hcond2 INTEGER DEFAULT 0,
    hcond3 INTEGER DEFAULT 0,
    hcond4 INTEGER DEFAULT 0,
    hcond5 INTEGER DEFAULT 0,
    hcond6 INTEGER DEFAULT 0,
    hcond7 INTEGER DEFAULT 0,
    Outtype INTEGER DEFAULT 0,
    attelno VARCHAR(20),
    atmlad VARCHAR(255),
    Conff INTEGER DEFAULT 0,
    Timezone INTEGER DEFAULT 3,
    Comef INTEGER DEFAULT 0,
    recallf INTEGER DEFAULT 0,
    Canf INTEGER DEFAULT 0,
    lastdate VARCHAR(10),
    Nextdate VARCHAR(10),
    Nexttime INTEGER,
    cwtelno VARCHAR(20),
    Psid INTEGER,
    htype INTEGER DEFAULT 0,
    hcode INTEGER DEFAULT 0,
    genbono INTEGER DEFAULT 0,
    attelkbn INTEGER DEFAULT 0,
    cwtelkbn INTEGER DEFAULT 0,
    ptkey VARCHAR(40),
    PRIMARY KEY (ptid)
);
CREATE INDEX ix_patient_chartno ON PATIENT (ChartNo);
CREATE INDEX ix_patient_knaname ON PATIENT (knaname);
-- Finds the rows another program wrote without a key, to give them one.
CREATE INDEX ix_patient_ptkey ON PATIENT (ptkey);

-- Occupations: a read-only list.
CREATE TABLE JOB (
    jobid INTEGER NOT NULL,
    job VARCHAR(100),
    PRIMARY KEY (jobid)
);
INSERT INTO JOB (jobid, job) VALUES (1, '会社員');
INSERT INTO JOB (jobid, job) VALUES (2, '公務員');
INSERT INTO JOB (jobid, job) VALUES (3, '会社役員');
INSERT INTO JOB (jobid, job) VALUES (4, '自営業');
INSERT INTO JOB (jobid, job) VALUES (5, '自由業');
INSERT INTO JOB (jobid, job) VALUES (6, '医療・福祉');
INSERT INTO JOB (jobid, job) VALUES (7, '教職員');
INSERT INTO JOB (jobid, job) VALUES (8, '農林漁業');
INSERT INTO JOB (jobid, job) VALUES (9, 'パート・アルバイト');
INSERT INTO JOB (jobid, job) VALUES (10, '主婦・主夫');
INSERT INTO JOB (jobid, job) VALUES (11, '学生');
INSERT INTO JOB (jobid, job) VALUES (12, '未就学児');
INSERT INTO JOB (jobid, job) VALUES (13, '無職');
INSERT INTO JOB (jobid, job) VALUES (14, 'その他');

-- ---------------------------------------------------------------------------
-- Clinic set-up: doctors or items, weekly pattern, care types
-- ---------------------------------------------------------------------------
-- Empty until the first settings save, which also adds the row 9999 (all).
-- drkey tells the doctor or item apart from another one given the same number
-- later: a key of its own from the row's first insert, kept through a rename;
-- Null for a row written by another program.
CREATE TABLE DOCTOR (
    drid INTEGER NOT NULL,
    drname VARCHAR(100),
    drkey VARCHAR(40),
    rsvmax INTEGER,
    dispno INTEGER,
    atrsv INTEGER,
    priority INTEGER,
    PRIMARY KEY (drid)
);

-- Weekly opening pattern: day 1 Sunday to 7 Saturday.
-- CLOSEF 0 open every week (all week flags 0), 1 closed every week (all flags 1),
-- 2 closed in the flagged weeks of the month.
CREATE TABLE WEEK (
    day INTEGER NOT NULL,
    CLOSEF INTEGER,
    week1 INTEGER,
    week2 INTEGER,
    week3 INTEGER,
    week4 INTEGER,
    week5 INTEGER,
    start1 VARCHAR(5),
    end1 VARCHAR(5),
    start2 VARCHAR(5),
    end2 VARCHAR(5),
    PRIMARY KEY (day)
);
-- Sunday closed, Monday to Saturday 09:00-12:00 and 14:00-18:00.
INSERT INTO WEEK (day, CLOSEF, week1, week2, week3, week4, week5, start1, end1, start2, end2) VALUES (1, 1, 1, 1, 1, 1, 1, NULL, NULL, NULL, NULL);
INSERT INTO WEEK (day, CLOSEF, week1, week2, week3, week4, week5, start1, end1, start2, end2) VALUES (2, 0, 0, 0, 0, 0, 0, '09:00', '12:00', '14:00', '18:00');
INSERT INTO WEEK (day, CLOSEF, week1, week2, week3, week4, week5, start1, end1, start2, end2) VALUES (3, 0, 0, 0, 0, 0, 0, '09:00', '12:00', '14:00', '18:00');
INSERT INTO WEEK (day, CLOSEF, week1, week2, week3, week4, week5, start1, end1, start2, end2) VALUES (4, 0, 0, 0, 0, 0, 0, '09:00', '12:00', '14:00', '18:00');
INSERT INTO WEEK (day, CLOSEF, week1, week2, week3, week4, week5, start1, end1, start2, end2) VALUES (5, 0, 0, 0, 0, 0, 0, '09:00', '12:00', '14:00', '18:00');
INSERT INTO WEEK (day, CLOSEF, week1, week2, week3, week4, week5, start1, end1, start2, end2) VALUES (6, 0, 0, 0, 0, 0, 0, '09:00', '12:00', '14:00', '18:00');
INSERT INTO WEEK (day, CLOSEF, week1, week2, week3, week4, week5, start1, end1, start2, end2) VALUES (7, 0, 0, 0, 0, 0, 0, '09:00', '12:00', '14:00', '18:00');

-- Care types offered at booking, rewritten by every settings save.
CREATE TABLE CARE_TYPE (
    careid INTEGER NOT NULL,
    carename VARCHAR(255),
    caretime INTEGER,
    lastdate VARCHAR(19),
    PRIMARY KEY (careid)
);

-- ---------------------------------------------------------------------------
-- Clinic calendar
-- ---------------------------------------------------------------------------
-- Dated closed days: htype 0 national holiday, 1 other closed day.
CREATE TABLE HOLIDAY (
    hymd VARCHAR(10) NOT NULL,
    hname VARCHAR(255),
    htype INTEGER,
    PRIMARY KEY (hymd)
);

-- Dated open days: htype 2 extra open day, 0 a worked national holiday.
CREATE TABLE OPENDAY (
    hymd VARCHAR(10) NOT NULL,
    hname VARCHAR(255),
    htype INTEGER,
    PRIMARY KEY (hymd)
);

-- ---------------------------------------------------------------------------
-- Messages and error log
-- ---------------------------------------------------------------------------
CREATE TABLE ERR_MSG (
    msgid INTEGER NOT NULL,
    msgstr VARCHAR(2000),
    Buttons INTEGER,
    PRIMARY KEY (msgid)
);

-- Written only by the error logger, purged monthly by hdate.
CREATE TABLE ERR_LOG_GUI (
    hdate VARCHAR(19),
    fname VARCHAR(255),
    errstr VARCHAR(8000)
);
CREATE INDEX ix_err_log_gui_hdate ON ERR_LOG_GUI (hdate);

-- ---------------------------------------------------------------------------
-- Patient mail
-- ---------------------------------------------------------------------------
-- Mail texts: per kind (msgid 1-6 recall, 7 reservation confirmation)
-- ptn 0 the default text (never changed) and ptn 1 the clinic's own text.
-- A line break inside text1, text2 and text3 is stored as the two characters \n.
CREATE TABLE MAIL_MSG (
    type INTEGER NOT NULL,
    msgid INTEGER NOT NULL,
    ptn INTEGER NOT NULL,
    Subject VARCHAR(200),
    text1 VARCHAR(2000),
    text2 VARCHAR(2000),
    text3 VARCHAR(2000),
    Name INTEGER,
    Time INTEGER,
    sign INTEGER,
    PRIMARY KEY (type, msgid, ptn)
);
INSERT INTO MAIL_MSG (type, msgid, ptn, Subject, text1, text2, text3, Name, Time, sign) VALUES (3, 1, 0, '定期検診のご案内', '', '\nいつも当院をご利用いただき、誠にありがとうございます。\n前回のご来院から期間が経ちましたので、定期検診のご案内をお送りいたします。\n歯と歯ぐきの健康を保つため、お早めにご予約ください。', '', 1, 0, 1);
INSERT INTO MAIL_MSG (type, msgid, ptn, Subject, text1, text2, text3, Name, Time, sign) VALUES (3, 1, 1, '定期検診のご案内', '', '\nいつも当院をご利用いただき、誠にありがとうございます。\n前回のご来院から期間が経ちましたので、定期検診のご案内をお送りいたします。\n歯と歯ぐきの健康を保つため、お早めにご予約ください。', '', 1, 0, 1);
INSERT INTO MAIL_MSG (type, msgid, ptn, Subject, text1, text2, text3, Name, Time, sign) VALUES (3, 2, 0, 'クリーニングのご案内', '', '\nいつも当院をご利用いただき、誠にありがとうございます。\n歯石や着色の除去（クリーニング）の時期となりました。\nご都合のよい日時にご予約をお願いいたします。', '', 1, 0, 1);
INSERT INTO MAIL_MSG (type, msgid, ptn, Subject, text1, text2, text3, Name, Time, sign) VALUES (3, 2, 1, 'クリーニングのご案内', '', '\nいつも当院をご利用いただき、誠にありがとうございます。\n歯石や着色の除去（クリーニング）の時期となりました。\nご都合のよい日時にご予約をお願いいたします。', '', 1, 0, 1);
INSERT INTO MAIL_MSG (type, msgid, ptn, Subject, text1, text2, text3, Name, Time, sign) VALUES (3, 3, 0, '治療再開のお願い', '', '\n治療が途中のままになっております。\n症状が悪化する前に治療を続けられることをお勧めいたします。\nご都合のよい日時にご予約をお願いいたします。', '', 1, 0, 1);
INSERT INTO MAIL_MSG (type, msgid, ptn, Subject, text1, text2, text3, Name, Time, sign) VALUES (3, 3, 1, '治療再開のお願い', '', '\n治療が途中のままになっております。\n症状が悪化する前に治療を続けられることをお勧めいたします。\nご都合のよい日時にご予約をお願いいたします。', '', 1, 0, 1);
INSERT INTO MAIL_MSG (type, msgid, ptn, Subject, text1, text2, text3, Name, Time, sign) VALUES (3, 4, 0, 'お誕生日おめでとうございます', '', '\nお誕生日おめでとうございます。\nこの一年も健康な歯で過ごせますよう、スタッフ一同お祈り申し上げます。', '', 1, 0, 1);
INSERT INTO MAIL_MSG (type, msgid, ptn, Subject, text1, text2, text3, Name, Time, sign) VALUES (3, 4, 1, 'お誕生日おめでとうございます', '', '\nお誕生日おめでとうございます。\nこの一年も健康な歯で過ごせますよう、スタッフ一同お祈り申し上げます。', '', 1, 0, 1);
INSERT INTO MAIL_MSG (type, msgid, ptn, Subject, text1, text2, text3, Name, Time, sign) VALUES (3, 5, 0, '休診のお知らせ', '', '\nいつも当院をご利用いただき、誠にありがとうございます。\n誠に勝手ながら、下記の日程を休診とさせていただきます。\n\n（休診日をご記入ください）', '', 1, 0, 1);
INSERT INTO MAIL_MSG (type, msgid, ptn, Subject, text1, text2, text3, Name, Time, sign) VALUES (3, 5, 1, '休診のお知らせ', '', '\nいつも当院をご利用いただき、誠にありがとうございます。\n誠に勝手ながら、下記の日程を休診とさせていただきます。\n\n（休診日をご記入ください）', '', 1, 0, 1);
INSERT INTO MAIL_MSG (type, msgid, ptn, Subject, text1, text2, text3, Name, Time, sign) VALUES (3, 6, 0, '当院からのお知らせ', '', '\nいつも当院をご利用いただき、誠にありがとうございます。\n\n（お知らせの内容をご記入ください）', '', 1, 0, 1);
INSERT INTO MAIL_MSG (type, msgid, ptn, Subject, text1, text2, text3, Name, Time, sign) VALUES (3, 6, 1, '当院からのお知らせ', '', '\nいつも当院をご利用いただき、誠にありがとうございます。\n\n（お知らせの内容をご記入ください）', '', 1, 0, 1);
INSERT INTO MAIL_MSG (type, msgid, ptn, Subject, text1, text2, text3, Name, Time, sign) VALUES (3, 7, 0, '予約確認の案内', '', 'に予約確認の案内でメールさせて頂いております。\n\nご予約は', 'になっております。\n\n来院をお待ちしております。お間違えのないよう、\nお気を付けてお越し下さい。', 1, 1, 1);
INSERT INTO MAIL_MSG (type, msgid, ptn, Subject, text1, text2, text3, Name, Time, sign) VALUES (3, 7, 1, '予約確認の案内', '', 'に予約確認の案内でメールさせて頂いております。\n\nご予約は', 'になっております。\n\n来院をお待ちしております。お間違えのないよう、\nお気を付けてお越し下さい。', 1, 1, 1);

-- Mail error log of the current send (rows inserted by position).
CREATE TABLE MAIL_LOG (
    type INTEGER,
    ptid VARCHAR(20),
    logymd VARCHAR(10),
    errcode INTEGER,
    errtext VARCHAR(4000),
    loghms VARCHAR(8),
    seqno INTEGER
);

-- Send history, one row per attempt (rows inserted by position). entkey names
-- the outgoing list entry the row records (as MAIL_CLAIM.entkey does): one row
-- per entry, whichever desk writes it first; Null for a row of no entry.
CREATE TABLE RC_LOG (
    hdate VARCHAR(19),
    rcnote VARCHAR(255),
    ptid VARCHAR(20),
    Connectf INTEGER,
    ope INTEGER,
    odate VARCHAR(19),
    Outtype INTEGER,
    mailadd VARCHAR(255),
    Subject VARCHAR(255),
    entkey VARCHAR(255)
);
CREATE INDEX ix_rc_log_hdate ON RC_LOG (hdate, odate);
CREATE UNIQUE INDEX ux_rc_log_entkey ON RC_LOG (entkey);
-- A number the history still names stays in use (no new patient takes it).
CREATE INDEX ix_rc_log_ptid ON RC_LOG (ptid);

-- Mail batch counter: one row, the last batch number handed out.
CREATE TABLE RC_ID (
    rcid INTEGER
);
INSERT INTO RC_ID (rcid) VALUES (0);

-- Outgoing list entry counter: one row, the last entry id handed out.
CREATE TABLE OT_ID (
    recid INTEGER
);
INSERT INTO OT_ID (recid) VALUES (0);

-- Outgoing list entries a desk has taken to mail now: one row per entry from
-- the moment a desk takes it until its attempt is recorded (the row then goes).
-- The program's own table, apart from OT_LIST, which the outside system reads:
-- a taken entry stays pending there. entkey names the entry by its columns,
-- cldate is when it was taken ('yyyy/mm/dd hh:mm:ss'), token which taking it
-- is, oymd the entry's day. A row older than the longest a send can take is
-- left by a desk that stopped: the entry is taken again. cldate is the
-- database's clock. clsend 1 is set just before the end of the mail's data is
-- handed to the server (the mail may have gone): such a row is never taken
-- again to send, only recorded once. A row whose entkey begins with "loop|"
-- is a running send loop's hold on the day oymd of its list: while it is
-- younger than a claim's hold, no entry of that day is recorded as unsent.
CREATE TABLE MAIL_CLAIM (
    entkey VARCHAR(255) NOT NULL,
    cldate VARCHAR(19) NOT NULL,
    token VARCHAR(40) NOT NULL,
    oymd VARCHAR(10),
    clsend INTEGER,
    PRIMARY KEY (entkey)
);

-- Outgoing list entries whose mail certainly did not reach the mail server
-- (refused, never connected, left out just before it went): one row per entry
-- (entkey as MAIL_CLAIM's), fdate when it was recorded ('yyyy/mm/dd
-- hh:mm:ss'). The send history may be deleted; this row keeps the patient free
-- for another mail of the same purpose that day. The program's own table;
-- rows of earlier days are dropped.
CREATE TABLE MAIL_FAILED (
    entkey VARCHAR(255) NOT NULL,
    fdate VARCHAR(19),
    PRIMARY KEY (entkey)
);

-- Bookings cut at a desk and not yet pasted, held out of their frames: one row
-- per booking, written whole by the cut's transaction and deleted by the
-- transaction that pastes it, puts it back or lets it go, so that a booking is
-- in RESERV or here, never both and never neither. keepid the record's id;
-- cutdate when it was cut ('yyyy/mm/dd hh:mm:ss'); owner the desk that holds
-- it, told alive by a lock its session or process holds (see
-- reservation/rsvCutKeep.h); what names it: the patient's number, name and key
-- (a caller's name for one not yet registered), the doctor's or item's number,
-- name and key, the day, the first start, the last end and the place; rec the
-- whole booking as its frames held it (every column the cut cleared, frame by
-- frame) and as the book's buffer held it (JSON). A row without rec is a mark
-- of an earlier version, whose record is in that desk's file (owner 'named'
-- once a start has named it: it stays until that desk's start moves the
-- record in). The program's own table.
CREATE TABLE RSV_CUT (
    keepid VARCHAR(40) NOT NULL,
    cutdate VARCHAR(19),
    owner VARCHAR(60),
    ptid VARCHAR(8),
    ptname VARCHAR(100),
    ptkey VARCHAR(40),
    drid INTEGER,
    drname VARCHAR(100),
    drkey VARCHAR(40),
    tymd VARCHAR(10),
    stime VARCHAR(5),
    etime VARCHAR(5),
    ttno INTEGER,
    rec VARCHAR(1000000),
    PRIMARY KEY (keepid)
);

-- The desks that hold cut bookings on a server (PostgreSQL): owner as in
-- RSV_CUT, seen the server's time ('yyyy/mm/dd hh:mm:ss', UTC) when the desk
-- last took or checked its lock. A desk whose session was lost counts as
-- running while this is recent (see reservation/rsvCutKeep.h). The program's
-- own table.
CREATE TABLE RSV_DESK (
    owner VARCHAR(60) NOT NULL,
    seen VARCHAR(19),
    PRIMARY KEY (owner)
);

-- A held cut booking that left RSV_CUT, written in the transaction that
-- removed its record, so that a desk that still shows it as cut is told where
-- it is now: keepid as in RSV_CUT; gonedate when it left ('yyyy/mm/dd
-- hh:mm:ss'); how 1 put back into its own frames, 2 pasted, 3 let go at a
-- desk that answered Yes to closing the book without pasting it; desk the
-- machine that did so; drid, drname, tymd, stime, etime where it stands in
-- the book (put back or pasted). Kept for 30 days. The program's own table.
CREATE TABLE RSV_CUT_GONE (
    keepid VARCHAR(40) NOT NULL,
    gonedate VARCHAR(19),
    how INTEGER,
    desk VARCHAR(100),
    drid INTEGER,
    drname VARCHAR(100),
    tymd VARCHAR(10),
    stime VARCHAR(5),
    etime VARCHAR(5),
    PRIMARY KEY (keepid)
);

-- ---------------------------------------------------------------------------
-- Tables shared with the outside telephone reservation system.
-- No keys, no NOT NULL, no defaults: nothing the other system could trip over.
-- ---------------------------------------------------------------------------
-- State of the outside system: one row, automatic reception off, line idle.
CREATE TABLE ATRSV_INIT (
    rsvtel VARCHAR(255),
    status INTEGER,
    linestat INTEGER,
    priority INTEGER,
    adr INTEGER,
    adrid INTEGER,
    firstf INTEGER,
    ftime INTEGER,
    atime INTEGER
);
INSERT INTO ATRSV_INIT (rsvtel, status, linestat, priority, adr, adrid, firstf, ftime, atime) VALUES ('', 0, 0, 1, 0, 0, 0, 30, 30);

-- Outgoing batches (rcid from RC_ID) and one settings row per kind (rcid 0):
-- type 1 reservation confirmation, type 3 recall.
CREATE TABLE OT_SET (
    type INTEGER,
    uflag INTEGER,
    odate INTEGER,
    spday VARCHAR(255),
    rcmsgid INTEGER,
    iymd VARCHAR(20),
    start1 VARCHAR(20),
    end1 VARCHAR(20),
    start2 VARCHAR(20),
    end2 VARCHAR(20),
    start3 VARCHAR(20),
    end3 VARCHAR(20),
    calltime INTEGER,
    maxdailnum INTEGER,
    dialint INTEGER,
    cstatus INTEGER,
    rcid INTEGER,
    rccom VARCHAR(255),
    Rcatrsv INTEGER
);
INSERT INTO OT_SET (type, uflag, rcmsgid, cstatus, rcid, Rcatrsv) VALUES (1, 0, 0, 0, 0, 0);
INSERT INTO OT_SET (type, uflag, rcmsgid, cstatus, rcid, Rcatrsv) VALUES (3, 0, 0, 0, 0, 0);

-- Entries of the outgoing batches (recid from OT_ID).
CREATE TABLE OT_LIST (
    recid INTEGER,
    rcid INTEGER,
    type INTEGER,
    ptid VARCHAR(20),
    oymd VARCHAR(20),
    tymd VARCHAR(20),
    Stime VARCHAR(20),
    Status INTEGER,
    Msgid INTEGER,
    dailnum INTEGER,
    lastdail VARCHAR(30)
);
CREATE INDEX ix_ot_list_recid ON OT_LIST (recid);
-- A number an entry still names stays in use (no new patient takes it).
CREATE INDEX ix_ot_list_ptid ON OT_LIST (ptid);

-- ---------------------------------------------------------------------------
-- Message catalogue
-- ---------------------------------------------------------------------------
-- ERR_MSG rows (msgid, msgstr, Buttons) are added below, one INSERT per message.
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (1, 'エラーが発生しました。\n%s', 16);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (2, 'メッセージ番号 %s のメッセージが登録されていません。', 48);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (3, 'データが見つからないか、内容が正しくありません。\n%s', 48);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (34, '他の端末で処理中のため、処理できませんでした。\nしばらくしてから、もう一度やり直してください。', 48);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (15, '%sを行います。よろしいですか？', 292);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (4101, 'データベースのバックアップが完了しました。\n%s', 64);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (4102, 'バックアップ先のフォルダが設定されていません。\n設定画面でバックアップ先のフォルダを指定してください。', 48);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (4103, 'バックアップ先のフォルダが見つかりません。\n%s\n設定画面でバックアップ先のフォルダを指定してください。', 48);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (4104, 'データベースのバックアップに失敗しました。前回のバックアップファイルはそのまま残っています。\n%s', 16);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (4121, 'データベースが読み取り専用のため、保存できませんでした。\nデータベースのファイルまたはサーバーの設定を確認してください。', 48);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (4122, 'データベースの保存先に空きがないため、保存できませんでした。\nディスクの空き容量を確認してください。', 48);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (5, 'Morvelを終了します。よろしいですか？', 36);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (51, 'このデータベースでは起動できない設定になっています。\nプログラムを終了します。', 16);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (18, '本日の日次処理を行います。よろしいですか？', 36);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (20, '月が変わりましたので、月次処理を行います。\n前々月までの予約枠、医師の勤務日、エラーログ、メモを削除します。', 64);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (43, '日次処理が終了しました。', 64);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (76, '%s の日次処理が行われていません。\nこれから日次処理を行います。', 64);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (92, '本日の日次処理を取り消します。よろしいですか？', 292);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (5183, '%sの日次処理を取り消します。よろしいですか？', 292);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (93, '日次処理の取消が終了しました。', 64);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (4201, '表示中の日付が本日ではないか、本日の日次処理が終了しているため、受付／取消はできません。', 48);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (4202, 'この日の日次処理が終了しているため、受付／取消はできません。', 48);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (4, '%sを入力してください。', 48);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (16, '%sが正しくありません。', 48);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (52, '登録しました。', 64);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (56, '電話予約システムが使用中のため、%sできません。\nしばらくしてから、もう一度やり直してください。', 48);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (96, '担当は%s人まで登録できます。\n%s人以内にしてください。', 48);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (97, '登録できるのは%s件までです。\n%s件以内にしてください。', 48);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (4601, 'この変更には予約枠の再作成が必要ですが、この版ではまだ行えません。\n変更された項目：%s\n変更せずに登録するか、元の設定に戻してください。', 48);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (23, 'No.%s で新規登録しました。', 64);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (24, 'No.%s の登録内容を更新しました。', 64);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (37, '必須項目が入力されていません。', 48);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (38, '変更内容が保存されていません。\n保存せずに閉じますか？', 292);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (58, '患者番号の採番方法が設定されていません。\n「ID設定」で採番方法を設定してください。', 48);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (98, '%sのため使用できません。', 48);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (100, 'このNo.はすでに登録されています。', 48);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (17, '基本設定が完了していません。\n設定を終えずにプログラムを終了しますか？', 292);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (22, 'この患者には今後の予約があります。\n予約を取り消して削除しますか？\n取り消す予約の一覧を表示します。', 292);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (25, 'この曜日は休診日のため、希望曜日にできません。', 48);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (26, '診療時間内に予約できない希望時間です。\n時間帯または指定時間を確認してください。', 48);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (57, '%sが完了しました。', 64);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (99, 'ID設定方法を変更します。よろしいですか？\n変更前に登録した患者の番号はそのまま残ります。%s', 292);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (103, '%sを選択してください。', 48);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (4501, '暗号化しない送信は、院内ネットワークのメールサーバー（localhost、127.x.x.x、10.x.x.x、172.16～31.x.x、192.168.x.x）にだけ使えます。', 48);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (4502, '送信できなかったメールがあります。\n送信済み：%s件　送信失敗：%s件　未処理：%s件\n送信失敗の理由は送信状況に、結果は送信履歴に表示されます。', 48);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (4503, 'メールで送信できない文字が含まれています：%s\n別の文字に置き換えてから、もう一度送信してください。', 48);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (4504, '予約確認のメールには予約日と開始時間が必要です。予約日のない配信対象があります。\n対象検索で予約日を指定して、もう一度検索してください。', 48);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (4983, '送信日のうちに送信されなかったメールが%s件あります。\n送信履歴に送信失敗として記録しました。理由は送信履歴の備考に表示されます。', 48);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (5034, '切り取った %s 様の予約は、この端末がデータベースにつながらなかった間に他の端末が引き取り、その端末で貼り付け待ちになっているため、貼り付けませんでした。\nこの予約は消えていません。引き取った端末で貼り付けてください。', 48);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (5030, '他の端末が送信中のメールがあります。\nこの端末で送信：%s件　他の端末で処理済み：%s件　他の端末が送信中：%s件\n送信中：%s\n送信中の端末が止まっている場合は、表示の時刻になってからメール種別を選んで送信ボタンを押すと、この端末から送信します。', 48);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (5031, 'データベースに接続できないため、送信したメールを送信履歴に記録できていません。\n送信済み：%s件　送信失敗：%s件　未処理：%s件\n送信したが未記録：%s\nこの記録はこの端末に保存してあり、次にメール配信画面を開いたとき、または送信ボタンを押したときに送信履歴に記録します。', 48);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (5032, '送信されなかったメールがあります。\nこの端末で送信：%s件　他の端末で送信：%s件　他の端末が未送信として記録：%s件\n未送信として記録されたメールの理由は送信履歴の備考に表示されます。', 48);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (5033, '届いたかどうか確認できないメールがあります。\n送信済み：%s件　送信結果不明：%s件　送信失敗：%s件　未処理：%s件\n送信結果不明のメールは、メールサーバーに渡した後で接続が切れたものです。送信履歴で患者様を確かめ、届いているか確認してください。', 48);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (4901, '%sには受付済みの予約があるため、休診日に変更できません。\n受付済みの予約は日次処理で来院履歴に記録されます。', 48);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (4902, '登録していない変更があります。登録してから閉じますか？\n［はい］登録して閉じます\n［いいえ］登録せずに閉じます\n［キャンセル］閉じずに編集を続けます', 547);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (4911, '本日の日次処理は既に済んでいます（日次処理済みの最終日: %s）。', 64);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (4931, '%s の日次処理を行えませんでした。\n月次処理の削除は行われていません。', 48);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (4941, '%sには日次処理が済んでいない受付済みの予約があるため、この設定は登録できません。\n先に日次処理を行い、来院履歴に記録してから、もう一度登録してください。', 48);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (4942, '%sには日次処理が済んでいない受付済みの予約があるため、この予定は登録できません。\n受付済みの予約は取り消せません。先に日次処理を行ってください。', 48);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (27, '予約基準を「担当」から「任意設定」に変更します。\n登録済みの担当と予約枠はすべて削除され、作り直されます。\nよろしいですか？', 292);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (28, '予約基準を「任意設定」から「担当」に変更します。\n登録済みの項目と予約枠はすべて削除され、作り直されます。\nよろしいですか？', 292);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (29, '%sの変更により、本日以降の予約の一部が取り消されます。\n取り消された予約は一覧に印刷できます。\nよろしいですか？', 292);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (30, '削除する担当に本日以降の予約があります。\nその予約は取り消されます。\nよろしいですか？', 292);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (45, '最小予約単位を短くします。\n本日以降の予約枠は新しい単位に分けて作り直されます。\nよろしいですか？', 292);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (11, 'ID %s　%s 様の予約を削除します。よろしいですか？', 292);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (14, '指定した時間に空きがないため、予約できません。\n予約時間または開始時刻を変更してください。', 48);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (33, 'この患者はすでに同じ日に予約があります。', 48);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (32, '電話予約システムの自動受付中のため、変更を登録できません。\n自動受付を停止してから、もう一度やり直してください。', 48);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (39, '休診日の状態が変更されています。休診日の状態は登録されません。\n登録を中止する場合は[OK]、休診日を除いて続ける場合は[キャンセル]を押してください。', 49);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (101, '不在時間が設定されていません。%s\nこの日を在席に戻してよろしいですか？', 36);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (61, '入力されたIDの患者は登録されていません。\n［OK］：IDを入力し直します。\n［キャンセル］：このIDで新規登録します。', 33);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (42, 'メールの送信履歴をすべて削除します。よろしいですか？', 292);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (46, 'ID:%s はすでに登録されているか、ファイル内で重複しています。\n上書きしますか？\n（いいえ：この行を取り込まない　キャンセル：取込を中止する）', 35);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (47, '患者情報の取込が完了しました。', 64);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (49, '番号「%s」は数字ではありません。\n取込を中止しますか？\n（いいえ：この行を取り込まずに続ける）', 292);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (102, 'ID設定方法が自動採番のため、取り込む患者には新しい番号が付きます。\nファイルの番号はカルテ番号になります。取込を行いますか？', 36);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (4751, 'ファイルの文字コードがシフトJIS（コードページ932）ではありません。\n%s行目を読み取れないため、取込を中止しました。\nファイルをシフトJISで保存し直してから、もう一度取り込んでください。', 48);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (4753, 'ファイルの文字コードがUTF-8です（%s行目）。\nシフトJIS（コードページ932）のファイルだけを取り込めます。取込を中止しました。\nファイルをシフトJISで保存し直してから、もう一度取り込んでください。', 48);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (4752, '%s行目の番号「%s」は1～8桁の数字ではありません。\n取込を中止しますか？\n（いいえ：この行を取り込まずに続ける）', 292);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (4754, '取込ファイルの%s行目：%s\nこの行のため、取込を中止しました（1件も取り込んでいません）。\nファイルのこの行を直してから、もう一度取り込んでください。', 48);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (4755, 'ファイルにシフトJISの行とUTF-8の行が混ざっています。\n%s行目は%sで、ほかの行は%sです。取込を中止しました。\nファイル全体をシフトJIS（コードページ932）で保存し直してから、もう一度取り込んでください。', 48);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (4756, '%s は、登録済みの%sの番号です。\n%s行目の%sの内容で上書きしますか？\n（いいえ：この行を取り込まない　キャンセル：取込を中止する）', 35);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (4757, '%s は、%s行目の%sと同じ番号です。\n%s行目の%sの内容で上書きしますか？\n（いいえ：この行を取り込まない　キャンセル：取込を中止する）', 35);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (4758, '%s は、上書きの確認の後に他の端末で%sの番号になっています。\n%s行目の%sの内容で、この患者様を上書きしますか？\n（いいえ：この行を取り込まない　キャンセル：取込を中止する）', 35);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (4759, '取込を中止しました。\n患者情報は1件も取り込んでいません。', 64);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (4761, '患者情報の取込が完了しました。\n新規登録：%s件　上書き：%s件\n性別が空欄のため男性として登録した行：%s', 64);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (4762, '患者情報を取り込みましたが、取り込まなかった行があります。\n新規登録：%s件　上書き：%s件\n性別が空欄のため男性として登録した行：%s\n取り込まなかった行：%s件\n%s', 48);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (5060, 'No.%sは、削除した患者の予約枠、来院履歴、メールの送信予定または送信履歴に残っている番号のため使用できません。\n別のNo.を入力してください。', 48);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (5061, '患者情報の取込が完了しました。\n新規登録：%s件　上書き：%s件', 64);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (5062, '患者情報を取り込みましたが、取り込まなかった行があります。\n新規登録：%s件　上書き：%s件\n取り込まなかった行：%s件\n%s', 48);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (5063, '患者情報を1件も取り込みませんでした。\n取り込まなかった行：%s件\n%s', 48);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (4771, 'ID:%s の患者は、他の端末ですでに削除されています。\n患者一覧を表示し直します。', 64);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (4785, '他の端末で同じ項目が変更されているため、登録できませんでした。\n変更された項目：%s\n保存されている内容を表示します。入力した項目はそのまま残っています。確認してから、もう一度登録してください。', 48);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (4786, 'この%sは他の端末で削除されているため、登録できませんでした。', 48);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (8, 'ID %s　%s 様の予約を登録します。よろしいですか？', 292);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (85, '技工物の日付が予約日より後になっています。\nこのまま予約を登録しますか？', 292);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (10, 'ID %s　%s 様の予約を移動します。よろしいですか？', 292);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (4961, '%s 様の予約を削除します。よろしいですか？', 292);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (4962, '%s 様の予約を登録します。よろしいですか？', 292);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (4963, '%s 様の予約を移動します。よろしいですか？', 292);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (4998, '電話番号に「%s」は入力できません。\n入力できるのは数字、「-」「+」「(」「)」「#」、空白と内線（「内線」「ext」「x」）です。', 48);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (4999, '電話番号は%s文字までです。これより長くは入力できません。', 48);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (4971, 'ID %s の患者は他の端末で削除されているため、予約できません。\n予約表を最新の状態にします。', 48);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (4972, '%s「%s」は他の端末で削除されているため、予約できません。\n予約表を最新の状態にします。', 48);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (4973, 'この予約は他の端末で受付済みになっているため、%sできません。\n予約表を最新の状態にします。', 48);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (4974, 'この予約は他の端末で削除または変更されているため、%sできません。\n予約表を最新の状態にします。', 48);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (4975, 'ID %s は、表示していた %s 様ではなくなっています（他の端末で削除されてこの ID が別の患者様に使われたか、氏名が変更されています）。\n%sしていません。表示を最新の状態にします。確かめてから、もう一度操作してください。', 48);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (4994, 'ID %s の予約は、表示した時には患者様が登録されていない ID でしたが、その後他の端末でこの ID に患者様が登録されています。\n%sしていません。表示を最新の状態にします。確かめてから、もう一度操作してください。', 48);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (4995, 'ID %s の患者様は登録されていないため、予約票を印刷できません。\nこの予約には予約した方の氏名もありません。患者様を登録してから、もう一度印刷してください。', 48);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (4976, '%s「%s」は、予約表に表示した後に他の端末で削除されて番号が別の%sに使われたか、名前が変更されています。\n%sしていません。予約表を最新の状態にします。確かめてから、もう一度操作してください。', 48);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (4977, 'この予約は他の端末で取り消されているため、%sできません。\n予約表を最新の状態にします。', 48);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (4978, 'この枠では予約の長さ（%s分）と同じ長さにならないため、%sできません。\n予約表を最新の状態にします。', 48);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (5020, '切り取った %s 様の予約は貼り付けできませんでしたが、消えてはいません。\n貼り付け待ちのまま残してありますので、別の枠に貼り付けてください。', 48);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (5021, '切り取った %s 様の予約は、まだどこにも貼り付けていません。\n閉じると、この予約は予約表に戻りません。閉じてもよろしいですか？', 292);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (5022, '切り取ったまま終了した予約を、元の枠に戻せませんでした（枠が他の予約で使われているか、同じ日に同じ患者様の予約があるか、患者様または担当が削除・変更されています）。\n%s\nこの予約は消えていません。予約表を開くと貼り付け待ちになりますので、空いている枠に貼り付けてください。', 48);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (5023, '切り取ったまま残っていた %s 様の予約（%s）を貼り付け待ちにしました。\n空いている枠に貼り付けてください。', 64);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (5024, 'この端末に切り取った予約を保存できないため、切り取りをやめました。\n予約は元の枠に残っています。', 48);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (5025, '切り取った %s 様の予約は、ID %s の患者様が切り取りの後に他の端末で削除または変更されているため、貼り付けできません。\nこの予約は消えていません。貼り付け待ちのまま残してあります。', 48);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (5026, '切り取った %s 様の予約は、すでに予約表に戻っているため、貼り付けませんでした。\n予約表を最新の状態にします。', 48);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (5027, 'この端末に切り取った予約を保存しているファイルを読み取れません。\n%s\nこのファイルにある予約は、読み取れるようになるまで元の枠に戻せず、貼り付けもできません。ファイルを確認してください。', 48);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (5028, 'この端末に切り取った予約を保存しているファイルに書き込めません（ディスクの空きがないか、書き込みが禁止されています）。\n次の予約は切り取ったまま残っています。予約は消えていません。\n%s\n空き容量と書き込みの権限を確認してください。', 48);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (5029, '切り取った %s 様の予約は、切り取りの後に ID %s の患者様の登録が他の端末で「%s」様に変更されているため、貼り付けませんでした。\nこの予約は消えていません。貼り付け待ちのまま残してあります。同じ患者様であれば、もう一度貼り付けてください（確認で患者様のお名前を確かめてください）。', 48);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (5040, '切り取った %s 様の予約は、他の端末が引き取って %s に貼り付けているため、貼り付けませんでした。\n予約表を最新の状態にします。', 48);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (5041, '切り取った %s 様の予約は、他の端末（%s）が引き取り、%s に予約表を閉じるときの確認で「はい」と答えて予約表に戻さないことにしたため、予約表にも貼り付け待ちにもありません。\n貼り付けませんでした。この端末ではコピーとして残してありますので、予約し直す場合は、もう一度貼り付けてください。', 48);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (5042, '切り取った %s 様の予約は、他の端末が引き取りましたが、その端末が今データベースにつながっていない（終了したか、接続が切れている）ため、貼り付けませんでした。\nこの予約は消えていません。その端末が %s までにつながらなければ、この端末で貼り付けられるようになります。貼り付け待ちのまま残してありますので、その時刻を過ぎてから、もう一度貼り付けてください。', 48);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (5043, '次の切り取った予約は、切り取った端末（または引き取った端末）が今データベースにつながっていないため、まだ元の枠に戻していません。\n%s\nこの予約は消えていません。その端末がつながらなければ、表示の時刻を過ぎてから元の枠に戻します（戻せない場合は、予約表を開くと貼り付け待ちになります）。', 48);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (5044, '切り取った %s 様の予約は、他の端末が引き取りましたが、その端末が今データベースにつながっていない（終了したか、接続が切れている）ため、その端末で貼り付け待ちのままです。\nこの予約は消えていません。その端末が %s までにつながらなければ、その後に起動した端末が元の枠に戻すか、予約表を開いた端末で貼り付け待ちになります。', 48);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (5045, '切り取った %s 様の予約は、他の端末で貼り付けられたか、予約表に戻さないことにされたため、切り取ったままではなくなっています（どちらかは記録に残っていません）。\n貼り付けませんでした。この端末ではコピーとして残してありますので、予約表で確かめ、入っていなければ、もう一度貼り付けてください。', 48);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (4981, '%sは、この画面を開いた後に他の端末で変更されています。\n何も登録していません。他の端末で登録された内容を表示しますので、確認してからもう一度登録してください。\nほかの変更は画面に残っています。', 48);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (4982, '他の端末で同じ項目が変更されているため、何も登録していません。\n%s\n入力した内容は画面に残っています。他の端末の値を確かめてから、もう一度登録すると入力した内容で登録します。', 48);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (4989, '他の端末で登録されたメモと合わせると%s文字になり、メモに登録できる%s文字を超えるため、登録していません。\n入力した内容はそのまま残っています。%s文字以上短くしてから、もう一度登録してください。', 48);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (5090, '他の端末で登録されたメモと合わせると%s文字になり、メモに登録できる%s文字を超えるため、登録していません。\nメモ欄には両方の端末の内容を合わせて表示しています。%s文字以上短くしてから、もう一度登録してください。', 48);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (5091, 'メモに入力できるのは%s文字までです。これより長くは入力できません。', 48);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (5810, '%s「%s」は、表示した後に他の端末で削除され、番号 %s は別の%s「%s」に使われています。\n%sしていません。表示を最新の状態にします。確かめてから、もう一度操作してください。', 48);
INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (5811, '%s「%s」は、表示した後に他の端末で削除されています。\n%sしていません。表示を最新の状態にします。', 48);
