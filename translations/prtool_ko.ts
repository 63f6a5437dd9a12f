<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ko_KR" sourcelanguage="en_US">
<context>
    <name>BlockDownload</name>
    <message>
        <source>The printer has not answered for 10 seconds.
Send the block again? (No stops the download.)</source>
        <translation>프린터가 10초 동안 응답하지 않습니다.
블록을 다시 보내시겠습니까? (아니요: 전송 중지)</translation>
    </message>
    <message>
        <source>The printer refused the block 10 times in a row.
Send the block again? (No stops the download.)</source>
        <translation>프린터가 블록을 10번 연속으로 거부했습니다.
블록을 다시 보내시겠습니까? (아니요: 전송 중지)</translation>
    </message>
    <message>
        <source>The printer&apos;s answers cannot come back on this port.
Choose a serial port, a parallel port or FILE.</source>
        <translation>이 포트로는 프린터의 응답을 받을 수 없습니다.
시리얼 포트, 병렬 포트 또는 FILE을 선택하십시오.</translation>
    </message>
    <message>
        <source>Stop the firmware update?
The printer may not start until the update is run to its end.</source>
        <translation>펌웨어 업데이트를 중지하시겠습니까?
업데이트를 끝까지 실행하기 전에는 프린터가 시작되지 않을 수 있습니다.</translation>
    </message>
    <message>
        <source>The firmware update was stopped after the printer erased its %1 area; %2 of %3 blocks were written.
The printer may not start: run the update again to its end before switching the printer off.</source>
        <translation>프린터가 %1 영역을 지운 뒤 펌웨어 업데이트가 중지되었습니다. %3개 블록 중 %2개가 기록되었습니다.
프린터가 시작되지 않을 수 있습니다: 프린터 전원을 끄기 전에 업데이트를 다시 끝까지 실행하십시오.</translation>
    </message>
    <message>
        <source>The printer&apos;s answers did not match the blocks sent, so its %1 area may not hold what was sent.
The printer may not start: run the update again to its end before switching the printer off.</source>
        <translation>프린터의 응답이 보낸 블록과 맞지 않아 %1 영역에 보낸 내용이 기록되지 않았을 수 있습니다.
프린터가 시작되지 않을 수 있습니다: 프린터 전원을 끄기 전에 업데이트를 다시 끝까지 실행하십시오.</translation>
    </message>
</context>
<context>
    <name>CDownLoadDlg</name>
    <message>
        <source>&amp;Open</source>
        <translation>열기(&amp;O)</translation>
    </message>
    <message>
        <source>SELECT AREA</source>
        <translation>영역 선택</translation>
    </message>
    <message>
        <source>&amp;1.Program</source>
        <translation>&amp;1.프로그램</translation>
    </message>
    <message>
        <source>&amp;2.Ext Font</source>
        <translation>&amp;2.확장 폰트</translation>
    </message>
    <message>
        <source>&amp;3.Boot</source>
        <translation>&amp;3.부트</translation>
    </message>
    <message>
        <source>&amp;4.Font</source>
        <translation>&amp;4.폰트</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>확인</translation>
    </message>
    <message>
        <source>CANCEL</source>
        <translation>취소</translation>
    </message>
</context>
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
        <translation>포트번호는 1024 ~ 65534 범위의 값으로 입력해 주시기 바랍니다.</translation>
    </message>
    <message>
        <source>Update Complete.
Please wait beep the buzzer and automatically restart printer.</source>
        <translation>설정완료! 
부저음이 2번 울리고 프린터가 다시 시작할때까지 기다리십시오. </translation>
    </message>
    <message>
        <source>The request could not be sent on any network interface (%1).
Check that the network cable is connected and the interface is up.</source>
        <translation>어떤 네트워크 인터페이스로도 요청을 보내지 못했습니다 (%1).
네트워크 케이블이 연결되어 있고 인터페이스가 켜져 있는지 확인하십시오.</translation>
    </message>
    <message>
        <source>The %1 address is incomplete. Please enter four numbers from 0 to 255.</source>
        <translation>%1 주소가 완전하지 않습니다. 0부터 255까지의 숫자 네 개를 입력하십시오.</translation>
    </message>
    <message>
        <source>No printer with the MAC address %1 answered the new settings, but they were sent: the printer may restart with them.
Search again to see the printer&apos;s settings.</source>
        <translation>MAC 주소가 %1인 프린터가 새 설정에 응답하지 않았지만 설정은 전송되었습니다. 프린터가 새 설정으로 다시 시작할 수 있습니다.
프린터를 다시 검색하여 설정을 확인하십시오.</translation>
    </message>
    <message>
        <source>More than one printer answered with the MAC address %1: new settings would reach all of them, so nothing was sent.
Unplug one of them from the network and search again.</source>
        <translation>MAC 주소가 %1인 프린터가 둘 이상 응답했습니다. 새 설정이 모든 프린터에 적용되므로 아무것도 보내지 않았습니다.
그중 한 대를 네트워크에서 분리한 뒤 다시 검색하십시오.</translation>
    </message>
    <message>
        <source>same MAC as another printer</source>
        <translation>다른 프린터와 같은 MAC 주소</translation>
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
    <message>
        <source>These files were not added to the list:
%1</source>
        <translation>다음 파일은 목록에 추가되지 않았습니다:
%1</translation>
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
    <name>CPcDownLoad</name>
    <message>
        <source>File Open</source>
        <translation>File Open</translation>
    </message>
    <message>
        <source>AREA</source>
        <translation>AREA</translation>
    </message>
    <message>
        <source>Program Area</source>
        <translation>프로그램 영역</translation>
    </message>
    <message>
        <source>Ext. Font</source>
        <translation>확장 폰트 영역</translation>
    </message>
    <message>
        <source>DOWNLOAD Area</source>
        <translation>다운로드 영역</translation>
    </message>
    <message>
        <source>Boot Area</source>
        <translation>부트 영역</translation>
    </message>
    <message>
        <source>DEVICE</source>
        <translation>프린터 종류</translation>
    </message>
    <message>
        <source>DOWNLOAD</source>
        <translation>다운로드</translation>
    </message>
    <message>
        <source>EXIT</source>
        <translation>EXIT</translation>
    </message>
    <message>
        <source>Checksum</source>
        <translation>체크섬</translation>
    </message>
    <message>
        <source>File Size</source>
        <translation>파일크기</translation>
    </message>
    <message>
        <source>Bytes</source>
        <translation>바이트</translation>
    </message>
    <message>
        <source>(* Header[4] + FileSize[4] + data[n] + CS[2] )</source>
        <translation>(* Header[4] + FileSize[4] + data[n] + CS[2] )</translation>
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
    <name>CUserSetup2Dlg</name>
    <message>
        <source>2Color</source>
        <translation>2 색</translation>
    </message>
    <message>
        <source>AutoCut</source>
        <translation>자동절단기</translation>
    </message>
    <message>
        <source>Black</source>
        <translation>검정</translation>
    </message>
    <message>
        <source>COM</source>
        <translation>가상시리얼</translation>
    </message>
    <message>
        <source>Cutting Mode Select</source>
        <translation>절단 모드</translation>
    </message>
    <message>
        <source>Cutting postion adjustment Function</source>
        <translation>용지 절단 위치 조정</translation>
    </message>
    <message>
        <source>Default</source>
        <translation>기본값</translation>
    </message>
    <message>
        <source>Default Code Page</source>
        <translation>기본 문자</translation>
    </message>
    <message>
        <source>Density</source>
        <translation>인쇄농도</translation>
    </message>
    <message>
        <source>Disable</source>
        <translation>사용안함</translation>
    </message>
    <message>
        <source>Drawer Open In Self-Test</source>
        <translation>Self-Test시 돈통 열기</translation>
    </message>
    <message>
        <source>Drawer open with cutting</source>
        <translation>용지 절단시 돈통 열기</translation>
    </message>
    <message>
        <source>EPSON</source>
        <translation>엡손</translation>
    </message>
    <message>
        <source>EXIT</source>
        <translation>취소</translation>
    </message>
    <message>
        <source>Emulation</source>
        <translation>동작모드</translation>
    </message>
    <message>
        <source>Enable</source>
        <translation>사용</translation>
    </message>
    <message>
        <source>Full Cut</source>
        <translation>전체</translation>
    </message>
    <message>
        <source>Get Value</source>
        <translation>설정 읽기</translation>
    </message>
    <message>
        <source>HexaDump</source>
        <translation>16진수인쇄</translation>
    </message>
    <message>
        <source>Image#</source>
        <translation>이미지#</translation>
    </message>
    <message>
        <source>Kitchen Bell</source>
        <translation>주방벨</translation>
    </message>
    <message>
        <source>Kitchen Bell Type &amp;&amp; Length</source>
        <translation>주방벨 종류 / 횟수</translation>
    </message>
    <message>
        <source>Max Print Speed</source>
        <translation>인쇄 최고 속도</translation>
    </message>
    <message>
        <source>NV Graphic Memory Size</source>
        <translation>내장 그래픽 메모리 크기</translation>
    </message>
    <message>
        <source>NV User Memory Size</source>
        <translation>내장 사용자 메모리 크기</translation>
    </message>
    <message>
        <source>OFF</source>
        <translation>사용안함</translation>
    </message>
    <message>
        <source>ON</source>
        <translation>사용</translation>
    </message>
    <message>
        <source>Paper Type</source>
        <translation>용지 종류</translation>
    </message>
    <message>
        <source>Paper Width &amp;&amp; Max. Column</source>
        <translation>용지 폭</translation>
    </message>
    <message>
        <source>Partial</source>
        <translation>일부</translation>
    </message>
    <message>
        <source>Receive Buffer Size</source>
        <translation>수신 버퍼 크기</translation>
    </message>
    <message>
        <source>SELECT USER SETUP FUNCTION</source>
        <translation>사용자 설정</translation>
    </message>
    <message>
        <source>STAR</source>
        <translation>스타</translation>
    </message>
    <message>
        <source>STOP BIT(COM PORT)</source>
        <translation>스톱 비트 (COM)</translation>
    </message>
    <message>
        <source>Self-Test</source>
        <translation>셀프테스트</translation>
    </message>
    <message>
        <source>Set Left Paper Margin</source>
        <translation>용지 좌측 여백</translation>
    </message>
    <message>
        <source>Set Value</source>
        <translation>설정 쓰기</translation>
    </message>
    <message>
        <source>TEST</source>
        <translation>테스트</translation>
    </message>
    <message>
        <source>Times</source>
        <translation>회</translation>
    </message>
    <message>
        <source>USB</source>
        <translation>USB통신</translation>
    </message>
    <message>
        <source>USB mode</source>
        <translation>USB동작</translation>
    </message>
    <message>
        <source>Water Mark Function</source>
        <translation>워터마크 기능</translation>
    </message>
    <message>
        <source>The left margin or the customize code has no value: the printer did not send it.
Press Get Value again, or type the value.</source>
        <translation>좌측 여백 또는 사용자 설정 코드 값이 없습니다: 프린터가 보내지 않았습니다.
설정 읽기를 다시 누르거나 값을 입력하십시오.</translation>
    </message>
    <message>
        <source>Writing the settings; the printer restarts with them.</source>
        <translation>설정을 쓰는 중입니다. 프린터가 새 설정으로 다시 시작합니다.</translation>
    </message>
    <message>
        <source>Choose the number of times of the kitchen bell: it is written together with the bell type.</source>
        <translation>주방벨 횟수를 선택하십시오: 벨 종류와 함께 기록됩니다.</translation>
    </message>
    <message>
        <source>The printer did not answer for:
%1
These settings are left without a value and are not written. Press Get Value to read again.</source>
        <translation>프린터가 다음 설정에 응답하지 않았습니다:
%1
이 설정들은 값 없이 남겨 두며 기록하지 않습니다. 다시 읽으려면 설정 읽기를 누르십시오.</translation>
    </message>
    <message>
        <source>The customize setup code &quot;%1&quot; is not a hexadecimal number of up to 8 digits (0-9, A-F).
Nothing was written.</source>
        <translation>사용자 설정 코드 &quot;%1&quot;은(는) 8자리 이하의 16진수(0-9, A-F)가 아닙니다.
아무것도 기록하지 않았습니다.</translation>
    </message>
    <message>
        <source>There is nothing to write: no setting has a value.
Press Get Value, or choose the settings to write.</source>
        <translation>기록할 설정이 없습니다: 값이 있는 설정이 없습니다.
설정 읽기를 누르거나 기록할 설정을 선택하십시오.</translation>
    </message>
    <message>
        <source>Nothing answers on a file port: the requests were written to the file and no value was read.</source>
        <translation>파일 포트에서는 응답하는 프린터가 없습니다: 요청을 파일에 기록했으며 읽은 값은 없습니다.</translation>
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
    <name>Eth2CaptionIncompleteAddress</name>
    <message>
        <source>Notice</source>
        <translation>에러</translation>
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
    <name>Eth2CaptionNotSent</name>
    <message>
        <source>Notice</source>
        <translation>통신에러</translation>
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
    <name>Eth2CaptionSharedMac</name>
    <message>
        <source>Notice</source>
        <translation>에러</translation>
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
    <name>Eth2CaptionUnconfirmed</name>
    <message>
        <source>Notice</source>
        <translation>알림</translation>
    </message>
</context>
<context>
    <name>FrameSender</name>
    <message>
        <source>Stop the firmware update?
The printer may not start until the update is run to its end.</source>
        <translation>펌웨어 업데이트를 중지하시겠습니까?
업데이트를 끝까지 실행하기 전에는 프린터가 시작되지 않을 수 있습니다.</translation>
    </message>
    <message>
        <source>The firmware update was stopped before any byte went out.
The printer&apos;s flash is as it was.</source>
        <translation>바이트를 하나도 보내기 전에 펌웨어 업데이트가 중지되었습니다.
프린터의 플래시는 그대로입니다.</translation>
    </message>
    <message>
        <source>The firmware update was stopped after all %1 bytes went out, while the printer writes its flash.
Do not switch the printer off before it beeps; if it does not start, run the update again to its end.</source>
        <translation>%1 바이트를 모두 보낸 뒤, 프린터가 플래시를 기록하는 동안 펌웨어 업데이트가 중지되었습니다.
부저가 울리기 전에는 프린터 전원을 끄지 마십시오. 프린터가 시작되지 않으면 업데이트를 다시 끝까지 실행하십시오.</translation>
    </message>
    <message>
        <source>The firmware update was stopped after %1 of %2 bytes went out.
The printer holds a cut frame and may not start: run the update again to its end before switching the printer off.</source>
        <translation>%2 바이트 중 %1 바이트를 보낸 뒤 펌웨어 업데이트가 중지되었습니다.
프린터가 잘린 프레임을 받아 시작되지 않을 수 있습니다: 프린터 전원을 끄기 전에 업데이트를 다시 끝까지 실행하십시오.</translation>
    </message>
    <message>
        <source>The printer did not confirm that it received the firmware update.
Run the update again to its end before switching the printer off.</source>
        <translation>프린터가 펌웨어 업데이트를 받았는지 확인되지 않았습니다.
프린터를 끄기 전에 업데이트를 끝까지 다시 실행하십시오.</translation>
    </message>
    <message>
        <source>The firmware update did not reach the printer: %1 of %2 bytes were never taken by it.
Run the update again to its end before switching the printer off.</source>
        <translation>펌웨어 업데이트가 프린터에 전달되지 않았습니다: %2 바이트 중 %1 바이트를 프린터가 받지 않았습니다.
프린터를 끄기 전에 업데이트를 끝까지 다시 실행하십시오.</translation>
    </message>
    <message>
        <source>serial port</source>
        <translation>시리얼 포트</translation>
    </message>
    <message>
        <source>USB printer</source>
        <translation>USB 프린터</translation>
    </message>
    <message>
        <source>parallel port</source>
        <translation>병렬 포트</translation>
    </message>
    <message>
        <source>file</source>
        <translation>파일</translation>
    </message>
    <message>
        <source>network</source>
        <translation>네트워크</translation>
    </message>
    <message>
        <source>The USB printer was disconnected after %1 of %2 bytes of the firmware update went out.
Connect it again and run the update again to its end before switching the printer off.</source>
        <translation>펌웨어 업데이트 %2 바이트 중 %1 바이트를 보낸 뒤 USB 프린터의 연결이 끊어졌습니다.
프린터를 다시 연결하고, 프린터를 끄기 전에 업데이트를 끝까지 다시 실행하십시오.</translation>
    </message>
    <message>
        <source>USB Write Error[%1]</source>
        <translation>USB 쓰기 오류[%1]</translation>
    </message>
    <message>
        <source>File Write Error[%1]</source>
        <translation>파일 쓰기 오류[%1]</translation>
    </message>
</context>
<context>
    <name>NumberSpinBox</name>
    <message>
        <source>Please enter an integer between %1 and %2.
The number stays %3.</source>
        <translation>%1에서 %2 사이의 정수를 입력하십시오.
번호는 %3(으)로 유지됩니다.</translation>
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
