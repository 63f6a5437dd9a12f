<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ko_KR" sourcelanguage="en_US">
<context>
    <name>CEth2_SetUp</name>
    <message>
        <source>1.Search Printer</source>
        <translation>1.프린터 검색</translation>
    </message>
    <message>
        <source>2.Change Setting</source>
        <translation>2.설정 변경</translation>
    </message>
    <message>
        <source>EXIT</source>
        <translation>닫기</translation>
    </message>
    <message>
        <source>F/W version is low. Please update printer latest F/W.</source>
        <translation>프린터 펌웨어가 구버전입니다. 버전 1.11이상으로 업데이트 하십시오.</translation>
    </message>
    <message>
        <source>System Error. Please restart this program.</source>
        <translation>프로그램을 다시 실행시키십시오.</translation>
    </message>
    <message>
        <source>The printer has finished searching.</source>
        <translation>검색 완료</translation>
    </message>
    <message>
        <source>This printer does not have Ethernet interface.</source>
        <translation>ETHERNET 인터페이스를 가진 프린터가 아닙니다.</translation>
    </message>
    <message>
        <source>Do you want to change the Network Settings?.</source>
        <translation>네트워크 설정을 변경하시겠습니까?</translation>
    </message>
    <message>
        <source>Please enter PORT number between 1024 ~ 65534.</source>
        <translation>포트번호를 3000~65535 사이로 설정해 주십시오.</translation>
    </message>
    <message>
        <source>Update Complete.
Please wait beep the buzzer and automatically restart printer.</source>
        <translation>설정완료! 
부저음이 2번 울리고 프린터가 다시 시작할때까지 기다리십시오. </translation>
    </message>
</context>
<context>
    <name>CLogoCountFields</name>
    <message>
        <source>Number of image files</source>
        <translation>이미지 파일 갯수</translation>
    </message>
    <message>
        <source>Total image file size</source>
        <translation>전체 이미지 파일 크기</translation>
    </message>
</context>
<context>
    <name>CMyProperty</name>
    <message>
        <source>Close</source>
        <translation>닫기</translation>
    </message>
</context>
<context>
    <name>CPage1Selection</name>
    <message>
        <source>&amp;Bitmap List</source>
        <translation>비트맵 목록</translation>
    </message>
    <message>
        <source>&amp;Open File</source>
        <translation>파일 열기</translation>
    </message>
    <message>
        <source>&amp;Remove</source>
        <translation>삭제</translation>
    </message>
    <message>
        <source>R&amp;eset</source>
        <translation>초기화</translation>
    </message>
</context>
<context>
    <name>CPage2Preview</name>
    <message>
        <source>&amp;Bitmap List</source>
        <translation>비트맵 목록</translation>
    </message>
    <message>
        <source>&amp;Normal</source>
        <translation>일반</translation>
    </message>
    <message>
        <source>&amp;Quadraple</source>
        <translation>가로2배 / 세로2배</translation>
    </message>
    <message>
        <source>Double &amp;Height</source>
        <translation>세로 2배</translation>
    </message>
    <message>
        <source>Double &amp;Width</source>
        <translation>가로 2배</translation>
    </message>
</context>
<context>
    <name>CPage3Upload</name>
    <message>
        <source>&amp;Image List</source>
        <translation>이미지 목록</translation>
    </message>
    <message>
        <source>&amp;Upload</source>
        <translation>전송</translation>
    </message>
    <message>
        <source>&amp;Erase</source>
        <translation>메모리 초기화</translation>
    </message>
    <message>
        <source>Printer Details</source>
        <translation>프린터 정보</translation>
    </message>
    <message>
        <source>Printer Name</source>
        <translation>프린터 이름</translation>
    </message>
    <message>
        <source>Printer Port</source>
        <translation>프린터 포트</translation>
    </message>
</context>
<context>
    <name>CPage4Print</name>
    <message>
        <source>All</source>
        <translation>전체</translation>
    </message>
    <message>
        <source>Selection</source>
        <translation>선택</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>크기</translation>
    </message>
    <message>
        <source>&amp;Normal</source>
        <translation>일반</translation>
    </message>
    <message>
        <source>Double &amp;Width</source>
        <translation>가로 2배</translation>
    </message>
    <message>
        <source>Double &amp;Height</source>
        <translation>세로 2배</translation>
    </message>
    <message>
        <source>&amp;Quadraple</source>
        <translation>가로2배 / 세로2배</translation>
    </message>
    <message>
        <source>Header</source>
        <translation>제목</translation>
    </message>
    <message>
        <source>No Header</source>
        <translation>제목 없음</translation>
    </message>
    <message>
        <source>Add Header</source>
        <translation>제목 인쇄</translation>
    </message>
    <message>
        <source>Printer Details</source>
        <translation>프린터 정보</translation>
    </message>
    <message>
        <source>Printer Name</source>
        <translation>프린터 이름</translation>
    </message>
    <message>
        <source>Printer Port</source>
        <translation>프린터 포트</translation>
    </message>
    <message>
        <source>&amp;Print</source>
        <translation>인쇄</translation>
    </message>
</context>
<context>
    <name>CSelect</name>
    <message>
        <source>&amp;Logo Download</source>
        <translation>로고 전송</translation>
    </message>
    <message>
        <source>&amp;User Setup</source>
        <translation>사용자 설정</translation>
    </message>
    <message>
        <source>&amp;Firmware Download</source>
        <translation>펌웨어 전송</translation>
    </message>
    <message>
        <source>&lt;&lt; &amp;Back  </source>
        <translation>&lt;&lt; 뒤로</translation>
    </message>
</context>
<context>
    <name>CTamroToolDlg</name>
    <message>
        <source>DEVICE</source>
        <translation>프린터종류</translation>
    </message>
    <message>
        <source>PORT</source>
        <translation>포트</translation>
    </message>
    <message>
        <source>Baudrate</source>
        <translation>통신속도</translation>
    </message>
    <message>
        <source>Parity</source>
        <translation>패리티</translation>
    </message>
    <message>
        <source>Data Length</source>
        <translation>테이터 길이</translation>
    </message>
    <message>
        <source>Flow control</source>
        <translation>플로우 컨트롤</translation>
    </message>
    <message>
        <source>Stop Bit</source>
        <translation>스톱 비트</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>취소</translation>
    </message>
</context>
<context>
    <name>Eth2CaptionChangeComplete</name>
    <message>
        <source>Notice</source>
        <translation>알림</translation>
    </message>
</context>
<context>
    <name>Eth2CaptionConfirmChange</name>
    <message>
        <source>Notice</source>
        <translation>질문</translation>
    </message>
</context>
<context>
    <name>Eth2CaptionFirmwareTooOld</name>
    <message>
        <source>Notice</source>
        <translation>낮은 버전</translation>
    </message>
</context>
<context>
    <name>Eth2CaptionNoEthernet</name>
    <message>
        <source>Notice</source>
        <translation>에러</translation>
    </message>
</context>
<context>
    <name>Eth2CaptionPortOutOfRange</name>
    <message>
        <source>Notice</source>
        <translation>에러</translation>
    </message>
</context>
<context>
    <name>Eth2CaptionSearchFinished</name>
    <message>
        <source>Notice</source>
        <translation>알림</translation>
    </message>
</context>
<context>
    <name>Eth2CaptionSystemError</name>
    <message>
        <source>Notice</source>
        <translation>통신에러</translation>
    </message>
</context>
<context>
    <name>WifiLink</name>
    <message>
        <source>WLAN set-up is not available in this build.</source>
        <translation>이 프로그램에서는 WLAN 설정을 사용할 수 없습니다.</translation>
    </message>
</context>
<context>
    <name>cEthernetII</name>
    <message>
        <source>Cancel</source>
        <translation>취소</translation>
    </message>
    <message>
        <source>Network Setting</source>
        <translation>네트워크 설정</translation>
    </message>
    <message>
        <source>Please enter an integer.</source>
        <translation>정수를 입력하십시오.</translation>
    </message>
    <message>
        <source>Turn on the printer and Connect a USB cable.</source>
        <translation>프린터를 켜고 USB케이블을 연결하십시오.</translation>
    </message>
    <message>
        <source>Notice</source>
        <translation>알림</translation>
    </message>
</context>
</TS>
