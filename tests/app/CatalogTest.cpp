/*
 * Checks the message catalog: the language comes from the locale file named by
 * PRTOOL_SYSTEM_LOCALE_FILE, never from the process's LANG. IsKoreanSystem accepts "ko" only as a
 * whole language code. MsgText reads the English or Korean table chosen by the last
 * SelectCatalogLanguage call. Each test points that variable at a scratch file through ScopedEnv,
 * then calls SelectCatalogLanguage before reading texts, so the texts follow the locale it just
 * set.
 */
#include "MsgCatalog.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <iterator>
#include <ostream>

namespace {

struct LanguageCase {
    // A null pointer leaves the file unwritten, so the variable names a path that does not exist,
    // and that must count as not Korean.
    const char *fileContents; // the system locale file; nullptr: no file
    bool korean;
};

class CatalogLanguage : public ::testing::TestWithParam<LanguageCase> {};

// LANG is always set to the language opposite the expected one, so a pass shows that the file, not
// the account, made the choice.
TEST_P(CatalogLanguage, FollowsSystemLocaleNotAccount)
{
    ScopedWorkDir dir;
    const QString file = dir.File("locale");
    if (GetParam().fileContents)
        WriteFileBytes(file, GetParam().fileContents);
    ScopedEnv system("PRTOOL_SYSTEM_LOCALE_FILE", file);
    // The account's own language never decides.
    ScopedEnv account("LANG", GetParam().korean ? "en_US.UTF-8" : "ko_KR.UTF-8");

    // Both the detector itself and entry 9 of the selected table are checked, so a detector that
    // works but is never applied by SelectCatalogLanguage still fails.
    EXPECT_EQ(IsKoreanSystem(), GetParam().korean);
    SelectCatalogLanguage();
    EXPECT_EQ(MsgText(9), GetParam().korean ? QString::fromUtf8("알수없는 장치입니다.")
                                            : QString("Invalid Device!"));
}

struct LanguageCodeCase {
    const char *lang; // the LANG value of the system locale file
    bool korean;
};

// Lets gtest name a failing parameter by its LANG value instead of dumping the struct's raw bytes.
void PrintTo(const LanguageCodeCase &c, std::ostream *os)
{
    *os << "LANG=" << c.lang;
}

class KoreanLanguageCode : public ::testing::TestWithParam<LanguageCodeCase> {};

// Korean is the language code "ko" as a whole, whatever territory, codeset or
// modifier follows it; other codes that merely begin with "ko" are not.
TEST_P(KoreanLanguageCode, IsTheWholeCodeNotAPrefix)
{
    ScopedWorkDir dir;
    const QString file = dir.File("locale");
    // The file holds a single line, so the case "kok_IN" becomes "LANG=kok_IN\n".
    WriteFileBytes(file, QByteArray("LANG=") + GetParam().lang + "\n");
    ScopedEnv system("PRTOOL_SYSTEM_LOCALE_FILE", file);
    EXPECT_EQ(IsKoreanSystem(), GetParam().korean) << GetParam().lang;
}

// "ko" followed by "_", "." or "@", or by nothing, is Korean; "kok", "kor", a lone "k", a Korean
// territory under another language, and an empty value are not.
INSTANTIATE_TEST_SUITE_P(
    LangValues, KoreanLanguageCode,
    ::testing::Values(LanguageCodeCase{"ko", true}, LanguageCodeCase{"ko_KR.UTF-8", true},
                      LanguageCodeCase{"ko_KR", true}, LanguageCodeCase{"ko.UTF-8", true},
                      LanguageCodeCase{"ko_KR.eucKR", true}, LanguageCodeCase{"ko@variant", true},
                      LanguageCodeCase{"kok_IN", false}, LanguageCodeCase{"kok_IN.UTF-8", false},
                      LanguageCodeCase{"kokborok", false}, LanguageCodeCase{"kor", false},
                      LanguageCodeCase{"k", false}, LanguageCodeCase{"en_KR.UTF-8", false},
                      LanguageCodeCase{"C.UTF-8", false}, LanguageCodeCase{"", false}));

// The second case shows that a comment line and quotes around the value are accepted; the fourth
// shows that with LANG set to German, an LC_MESSAGES line naming Korean does not make the system
// Korean.
INSTANTIATE_TEST_SUITE_P(
    Locales, CatalogLanguage,
    ::testing::Values(LanguageCase{"LANG=ko_KR.UTF-8\n", true},
                      LanguageCase{"# set by installer\nLANG=\"ko_KR.EUC-KR\"\n", true},
                      LanguageCase{"LANG=en_US.UTF-8\n", false},
                      LanguageCase{"LANG=de_DE.UTF-8\nLC_MESSAGES=ko_KR.UTF-8\n", false},
                      LanguageCase{nullptr, false}));

TEST(Catalog, EntriesAreTheProgramsTexts)
{
    // A missing locale file selects the English table.
    ScopedEnv system("PRTOOL_SYSTEM_LOCALE_FILE", "/nonexistent");
    SelectCatalogLanguage();
    EXPECT_EQ(MsgText(0), "Input the output file name!");
    EXPECT_EQ(MsgText(10), "Turn on your USB printer\r\nand Try again.");
    EXPECT_EQ(MsgText(21), "Complete the NV bit image definition.\r\nPlease wait some paper feed.");
    EXPECT_EQ(MsgText(62), "Please enter IP address between 1 ~ 254.");
    // Indices outside the tables at either end give an empty string rather than failing.
    EXPECT_EQ(MsgText(-1), "");
    EXPECT_EQ(MsgText(63), "");
    // Entries that look alike stay separate.
    EXPECT_EQ(MsgText(20), MsgText(24));
    EXPECT_NE(MsgText(44), MsgText(47));
    EXPECT_EQ(MsgText(34), MsgText(59));
    EXPECT_STRNE(g_MsgKorean[34], g_MsgKorean[59]);
    EXPECT_STREQ(g_MsgKorean[15], "목록을 초기화 합니다. \n계속 하시겠습니까?");
    // Every entry in both tables has text, so an empty MsgText result marks an index outside the
    // tables.
    for (int n = 0; n < kMsgCount; ++n) {
        EXPECT_STRNE(g_MsgEnglish[n], "") << n;
        EXPECT_STRNE(g_MsgKorean[n], "") << n;
    }
}

} // namespace
