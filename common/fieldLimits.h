#pragma once
// The most the boxes take of a stored value that more than one window writes,
// checks or searches: one limit a value, so that what one window stores the
// next one takes whole, and a search box takes whatever the registration
// stored. A limit holds for typing only: a stored value longer than it (from an
// earlier version or another program) is shown, kept and booked whole.

namespace fieldlimits {

// A care type's name (CARE_TYPE.carename) and the care text of a booking
// (RESERV.nextcare, copied by the daily closing to PT_RSV_HST.rsvcare), in
// characters as a reader counts them: the columns' 255. The settings window's
// care dialog takes no more, and the booking dialog takes every care type the
// settings stored and a typed care text of that length.
inline constexpr int kCareChars = 255;

// A patient's name in kanji (PATIENT.KnjName): 60 bytes of code page 932 (30
// full-width characters). The registration, the patient import and the name
// searches of the patient list, the reservation book and the reservation
// search take this much.
inline constexpr int kKanjiNameBytes = 60;

// A name in half-width kana: the patient's (PATIENT.knaname) and the one typed
// for a caller not yet registered at booking (RESERV.fname), 30 bytes. The
// registration, the patient import, the booking dialog and the kana searches
// take this much.
inline constexpr int kKanaNameBytes = 30;

} // namespace fieldlimits
