#pragma once

#include <QString>

constexpr int kMsgCount = 63;

extern const char *const g_MsgEnglish[kMsgCount];
extern const char *const g_MsgKorean[kMsgCount];

// Text of catalogue entry n (0..62) in the language chosen by
// SelectCatalogLanguage; English before the choice. Out of range: empty.
QString MsgText(int n);

// Points the catalogue at the English table, then at the Korean one when the
// system's default language is Korean.
void SelectCatalogLanguage();

// The catalogue speaks Korean: SelectCatalogLanguage chose the Korean table.
// Fixed texts shown beside catalogue messages follow it.
bool IsCatalogKorean();

// The system's default language is Korean: the system-wide locale (LANG in
// /etc/default/locale, else /etc/locale.conf) has the language code "ko". The
// account's own LANG does not count. PRTOOL_SYSTEM_LOCALE_FILE names another
// file to read instead.
bool IsKoreanSystem();

// Window titles.
extern const char *const kTitleFw15;      // older firmware download dialog
extern const char *const kTitleFw20;      // firmware update dialog
extern const char *const kTitleLogo;      // logo wizard
extern const char *const kTitleUsbInfo;   // connection text for a USB printer
extern const char *const kTitleUserSetup; // advanced user setup dialog
extern const char *const kTitleMainPrefix;
extern const char *const kProgramVersion;
extern const char *const kAppTitle; // caption of every message box
