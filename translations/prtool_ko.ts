<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ko_KR" sourcelanguage="en_US">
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
</TS>
