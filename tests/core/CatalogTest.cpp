/*
 * Checks the message catalogue: which language SelectCatalogLanguage picks, and what MsgText and
 * the raw tables g_MsgEnglish and g_MsgKorean hold. Only the LANG line of the locale file named by
 * PRTOOL_SYSTEM_LOCALE_FILE decides the language, and a missing file gives English. IsKoreanSystem
 * reads that file directly. MsgText answers from the table chosen by the last
 * SelectCatalogLanguage call, so each test sets the file first and then selects. The last test
 * compares every entry in both languages with a copy written out independently in this file.
 */
#include "core/MsgCatalog.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <iterator>
#include <ostream>

namespace {

struct LanguageCase {
    const char *fileContents; // the system locale file; nullptr: no file
    bool korean;
};

class CatalogLanguage : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(CatalogLanguage, FollowsSystemLocaleNotAccount)
{
    ScopedWorkDir dir;
    const QString file = dir.File("locale");
    // When fileContents is nullptr nothing is written, so the path named below does not exist;
    // that case checks that a missing file gives English.
    if (GetParam().fileContents)
        WriteFileBytes(file, GetParam().fileContents);
    // Points the locale lookup at this case's file instead of the machine's own, so the result
    // depends only on fileContents.
    ScopedEnv system("PRTOOL_SYSTEM_LOCALE_FILE", file);
    // The account's own language never decides.
    ScopedEnv account("LANG", GetParam().korean ? "en_US.UTF-8" : "ko_KR.UTF-8");

    EXPECT_EQ(IsKoreanSystem(), GetParam().korean);
    // MsgText keeps the table of the previous selection until SelectCatalogLanguage runs again, so
    // selecting must come after the locale file is in place.
    SelectCatalogLanguage();
    EXPECT_EQ(MsgText(9), GetParam().korean ? QString::fromUtf8("알수없는 장치입니다.")
                                            : QString("Invalid Device!"));
}

// One LANG value, written as the only line of the locale file, and whether it must count as
// Korean.
struct LanguageCodeCase {
    const char *lang; // the LANG value of the system locale file
    bool korean;
};

// googletest finds this overload by argument-dependent lookup and uses it to name a failing case
// as LANG=... instead of dumping the struct's bytes.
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
    WriteFileBytes(file, QByteArray("LANG=") + GetParam().lang + "\n");
    ScopedEnv system("PRTOOL_SYSTEM_LOCALE_FILE", file);
    EXPECT_EQ(IsKoreanSystem(), GetParam().korean) << GetParam().lang;
}

// Worked cases: "ko_KR.eucKR", "ko.UTF-8" and "ko@variant" are Korean because the code stops at
// '_', '.' or '@'. "kok_IN" and "kor" are not, since their code runs past "ko". "en_KR.UTF-8" is
// not, since a Korean territory does not make the language Korean. "k" and the empty value are too
// short.
INSTANTIATE_TEST_SUITE_P(
    LangValues, KoreanLanguageCode,
    ::testing::Values(LanguageCodeCase{"ko", true}, LanguageCodeCase{"ko_KR.UTF-8", true},
                      LanguageCodeCase{"ko_KR", true}, LanguageCodeCase{"ko.UTF-8", true},
                      LanguageCodeCase{"ko_KR.eucKR", true}, LanguageCodeCase{"ko@variant", true},
                      LanguageCodeCase{"kok_IN", false}, LanguageCodeCase{"kok_IN.UTF-8", false},
                      LanguageCodeCase{"kokborok", false}, LanguageCodeCase{"kor", false},
                      LanguageCodeCase{"k", false}, LanguageCodeCase{"en_KR.UTF-8", false},
                      LanguageCodeCase{"C.UTF-8", false}, LanguageCodeCase{"", false}));

// A comment line before LANG and a quoted value are both accepted. In the fourth case LC_MESSAGES
// names Korean but LANG does not, and the result is still English. nullptr writes no file and
// gives English.
INSTANTIATE_TEST_SUITE_P(
    Locales, CatalogLanguage,
    ::testing::Values(LanguageCase{"LANG=ko_KR.UTF-8\n", true},
                      LanguageCase{"# set by installer\nLANG=\"ko_KR.EUC-KR\"\n", true},
                      LanguageCase{"LANG=en_US.UTF-8\n", false},
                      LanguageCase{"LANG=de_DE.UTF-8\nLC_MESSAGES=ko_KR.UTF-8\n", false},
                      LanguageCase{nullptr, false}));

TEST(Catalog, EntriesAreTheProgramsTexts)
{
    // No file exists at /nonexistent, so English is selected.
    ScopedEnv system("PRTOOL_SYSTEM_LOCALE_FILE", "/nonexistent");
    SelectCatalogLanguage();
    EXPECT_EQ(MsgText(0), "Input the output file name!");
    EXPECT_EQ(MsgText(10), "Turn on your USB printer\r\nand Try again.");
    EXPECT_EQ(MsgText(21), "Complete the NV bit image definition.\r\nPlease wait some paper feed.");
    EXPECT_EQ(MsgText(62), "Please enter IP address between 1 ~ 254.");
    // Valid indexes run from 0 to kMsgCount - 1, which is 62, since kCatalog below has 63 rows
    // checked against kMsgCount. An index outside that range gives an empty text.
    EXPECT_EQ(MsgText(-1), "");
    EXPECT_EQ(MsgText(63), "");
    // Entries that look alike stay separate.
    EXPECT_EQ(MsgText(20), MsgText(24));
    EXPECT_NE(MsgText(44), MsgText(47));
    EXPECT_EQ(MsgText(34), MsgText(59));
    // Entries 34 and 59 share their English text but not their Korean text, so reading the Korean
    // table directly shows the rows were not merged.
    EXPECT_STRNE(g_MsgKorean[34], g_MsgKorean[59]);
    EXPECT_STREQ(g_MsgKorean[15], "목록을 초기화 합니다. \n계속 하시겠습니까?");
    // No entry is empty in either language, so the empty string returned for an out-of-range index
    // cannot be mistaken for a real text.
    for (int n = 0; n < kMsgCount; ++n) {
        EXPECT_STRNE(g_MsgEnglish[n], "") << n;
        EXPECT_STRNE(g_MsgKorean[n], "") << n;
    }
}

// One row of the independent copy: the row's index and the expected bytes in each language.
struct CatalogEntry {
    int n;
    const char *english;
    const char *korean;
};

// Every catalogue text as it must read, written out here on its own rather
// than taken from the program's tables: exact bytes, UTF-8 Korean, "\r\n" where
// a text breaks with carriage return and line feed and "\n" where it has a lone
// line feed (blanks before a break included).
// clang-format off
const CatalogEntry kCatalog[] = {
    {0, "Input the output file name!",
        "출력 파일 이름을 입력하세요!"},
    {1, "COMPLETED",
        "완 료"},
    {2, "Init Fail",
        "Initial 실패."},
    {3, "File open error!!",
        "File 열기 에러!!"},
    {4, "Error! Not found extened font data in file.",
        "확장 폰트 데이터가 해당 파일에 존재하지 않습니다."},
    {5, "Baudrate is not selected!",
        "Baudrate를 선택하십시오."},
    {6, "Data length is not selected!",
        "Data length 를 선택하십시오."},
    {7, "Parity type is not selected!",
        "Parity type 을 선택하십시오."},
    {8, "Flow control is not selected!",
        "흐름제어 방법을 선택하십시오."},
    {9, "Invalid Device!",
        "알수없는 장치입니다."},
    {10, "Turn on your USB printer\r\nand Try again.",
        "USB 프린터를 켜고 재시도 하십시오."},
    {11, "TamroTool support only One device.\r\nThere are too many device connected!",
        "TamroTool은 하나의 USB장치만을 사용 할 수 있습니다.\r\n나머지 장치를 제거하십시오."},
    {12, "Not exist LPT port on your system.",
        "시스템에 LPT포트가 존재하지 않습니다."},
    {13, "Not exist COM port on your system.",
        "시스템에 COM포트가 존재하지 않습니다."},
    {14, "BMP file does not selected.",
        "이미지파일을 선택하십시오."},
    {15, "Reseting the file. \nContinue it?",
        "목록을 초기화 합니다. \n계속 하시겠습니까?"},
    {16, "Out of memory.",
        "Memory 용량 초과"},
    {17, "All bit image files are written in the NV Graphics memory of the printer.",
        "프린터의 기존 모든 이미지 데이터는 삭제됩니다."},
    {18, "ERROR : Port open.",
        "ERROR - 포트 열기."},
    {19, "ERROR[%d] - Open port or file.",
        "ERROR[%d] - Open port or file."},
    {20, "ERROR : Printer check.",
        "ERROR - 프린터 확인"},
    {21, "Complete the NV bit image definition.\r\nPlease wait some paper feed.",
        "이미지 전송 완료.\r\n약간의 용지 이송이 있을때까지 기다리십시오."},
    {22, "ERROR : Write to port.",
        "ERROR - 포트 쓰기."},
    {23, "No file selected. \r\nThis work delete all image in your printer.",
        "파일이 선택되지 않았습니다. \r\n프린터의 모든 이미지가 삭제됩니다."},
    {24, "ERROR : Printer check.",
        "ERROR - 프린터 확인"},
    {25, "NV image number is incorrect.",
        "이미지 번호가 맞지 않습니다."},
    {26, "GetOverlappedResult (write) failed",
        "쓰기 실패"},
    {27, "ERROR : Receive data.",
        "ERROR - 데이터 수신."},
    {28, "ERROR : Comm.",
        "ERROR - Comm."},
    {29, "Port is not opened!",
        "포트가 열려있지 않습니다."},
    {30, "ERROR : CreateEvent for osRead.",
        "ERROR - CreateEvent for osRead."},
    {31, "ERROR : CreateEvent for osWrite.",
        "ERROR - CreateEvent for osWrite."},
    {32, "ERROR : PRINTER IS NOT READY!",
        "ERROR - 프린터가 준비되지 않았습니다."},
    {33, "LPT Write Error[%d]",
        "쓰기 에러[%d]"},
    {34, "Update Complete.\nPlease wait beep the buzzer.",
        "업데이트 완료.\n부저음이 5회 울릴때까지 기다리십시오."},
    {35, "Are you sure the Boot area download?",
        "Boot 영역을 다운로드 하시겠습니까?"},
    {36, "Are you sure the Downloader area download?",
        "Downloader 영역을 다운로드 하시겠습니까?"},
    {37, "Are you sure the Ext.Font area download?",
        "확장 폰트 영역을 다운로드 하시겠습니까?"},
    {38, "ERROR : File is not firmware file!",
        "ERROR - 펌웨어 파일 형식이 다릅니다."},
    {39, "ERROR : File is not include Ext.font data.",
        "ERROR - 확장 폰트 데이터가 존재하지 않습니다."},
    {40, "ERROR : while creating ThreadWatchComm.",
        "쓰레드 생성 실패."},
    {41, "m_QueueRead FULL!",
        "데이터 수신큐가 가득찼습니다!"},
    {42, "Communication error. Can not transimitted.",
        "통신 에러. 데이터 전송이 불가능 합니다."},
    {43, "Can't Read files any more!",
        "파일을 읽을 수 없습니다."},
    {44, "Image files that was defined with Log file is incorrect.",
        "Log 파일에 저장된 이미지 파일이 존재하지 않습니다."},
    {45, "It is not support image format!",
        "지원하지 않는 이미지 형식입니다."},
    {46, "NV-bitimage area too small",
        "NV 메모리가 부족합니다."},
    {47, "Imagep files that was defined with Log file is incorrect.",
        "Log 파일에 저장된 이미지 파일이 존재하지 않습니다."},
    {48, "ERROR : Write Fail!\nPlease check the printer power or connection",
        "쓰기 실패. 프린터의 전원이나 연결 케이블을 확인하십시오."},
    {49, "Are you sure?(Y/N)\n(All settings will be set to default.)",
        "모든 설정을 기본값으로 바꾸시겠습니까?"},
    {50, "Out of range the MAX NV memory Size!\r\nTotal NV Memory Size %dKB\r\n(NV User Memory + NV Graphic Memory)",
        "최대 NV메모리 사이즈를 초과했습니다.\r\n최대 NV Memory Size %dKB\r\n(NV User Memory + NV Graphic Memory)"},
    {51, "In the Gray Print mode, not support under 8bit color depth image.\r\n(%s)",
        "Gray Print mode 에서는 256컬러 이상의 이미지파일만 지원됩니다.\r\n(%s)"},
    {52, "ERROR : Cannot create receive thread!",
        "ERROR - 데이터 수신 쓰레드를 생성할 수 없습니다."},
    {53, "Stop Bit is not selected",
        "Stop Bit를 선택하십시오."},
    {54, "If you change the stop bit configuration,\r\nthis program maybe do not work correctly.",
        "Stop Bit설정을 변경 할 경우,\r\n현재 프로그램이 정상 동작 하지 않을 수 있습니다."},
    {55, "Please enter PORT number between 1024 ~ 65534.",
        "포트번호는 1024 ~ 65534 범위의 값으로 입력해 주시기 바랍니다."},
    {56, "System Error. Please restart this program.",
        "시스템 에러. \r\n 이 프로그램을 종료 후, 다시 시작해 주십시오."},
    {57, "The printer has finished searching.",
        "프린터 검색이 완료되었습니다."},
    {58, "Do you want to change the Network Settings?.",
        "프린터의 네트워크 설정을 변경하시겠습니까?"},
    {59, "Update Complete.\nPlease wait beep the buzzer.",
        "업데이트 완료.\n 부저음이 2회 울리고 프린터가 자동으로 꺼질때까지 기다리십시오."},
    {60, "ERROR : Read Fail!\nPlease check the printer power or connection",
        "읽기 실패. 프린터의 전원이나 연결 케이블을 확인하십시오."},
    {61, "Please input a value between 0 ~ 512.",
        "값을 0 ~ 512 사이로 입력하십시오."},
    {62, "Please enter IP address between 1 ~ 254.",
        "아이피를 1~254 사이로 입력하십시오"},
};
// clang-format on

TEST(Catalog, EveryTextInBothLanguagesByteForByte)
{
    // The copy must cover exactly kMsgCount entries, so both loops below walk matching ranges.
    ASSERT_EQ(std::size(kCatalog), static_cast<size_t>(kMsgCount));
    ScopedWorkDir dir;
    const QString korean = dir.File("locale");
    // A locale file that selects Korean; English is selected by pointing at /nonexistent below.
    WriteFileBytes(korean, "LANG=ko_KR.UTF-8\n");

    // Ties a locale file to the raw table it should select and, through a pointer to member, to
    // the kCatalog column holding that language's expected text.
    struct Language {
        QString localeFile;
        const char *const *table;
        const char *CatalogEntry::*text;
        const char *name;
    };
    const Language languages[] = {
        {QStringLiteral("/nonexistent"), g_MsgEnglish, &CatalogEntry::english, "English"},
        {korean, g_MsgKorean, &CatalogEntry::korean, "Korean"},
    };
    // Each pass sets the locale and selects again before reading, because MsgText keeps the
    // previous selection otherwise.
    for (const Language &language : languages) {
        ScopedEnv system("PRTOOL_SYSTEM_LOCALE_FILE", language.localeFile);
        SelectCatalogLanguage();
        for (int i = 0; i < kMsgCount; ++i) {
            const CatalogEntry &entry = kCatalog[i];
            // Row n must sit at index n, so a skipped or swapped row in kCatalog fails here
            // instead of comparing the wrong texts.
            ASSERT_EQ(entry.n, i);
            const QByteArray expected(entry.*language.text);
            // Compares the table's raw bytes, so any change in encoding, spacing or line-break
            // bytes fails here.
            EXPECT_EQ(QByteArray(language.table[i]), expected) << language.name << " " << i;
            // MsgText must return the same entry decoded as UTF-8.
            EXPECT_EQ(MsgText(i), QString::fromUtf8(expected)) << language.name << " " << i;
        }
    }
}

} // namespace
