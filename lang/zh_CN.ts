<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>VNUpdaterPrivate</name>
    <message><source>Update</source><translation>更新</translation></message>
    <message><source>Cancel</source><translation>取消</translation></message>
    <message><source>Ok</source><translation>确定</translation></message>
    <message><source>This is already the latest version of Zanquill.</source><translation>当前已是 Zanquill 的最新版本。</translation></message>
    <message><source>Checking for updates failed: %1</source><translation>检查更新失败：%1</translation></message>
    <message><source>The latest version is %1, update as follows.</source><translation>最新版本为 %1，更新内容如下。</translation></message>
    <message><source>Downloading...</source><translation>正在下载...</translation></message>
    <message><source>File %1 open failed, the reason might be:%2</source><translation>文件 %1 打开失败，原因可能是：%2</translation></message>
    <message><source>File download failed, please try again! The reason:%1</source><translation>文件下载失败，请重试！原因：%1</translation></message>
    <message><source>The download is complete, the installation package is started...</source><translation>下载完成，正在启动安装包...</translation></message>
    <message><source>Error</source><translation>错误</translation></message>
    <message><source>Update failed, Please try again!</source><translation>更新失败，请重试！</translation></message>
    <message><source>the service answered with HTTP status %1</source><translation>服务返回 HTTP 状态 %1</translation></message>
    <message><source>the reply is not a JSON object</source><translation>回复不是 JSON 对象</translation></message>
    <message><source>the reply has no &quot;ret&quot;</source><translation>回复中没有 &quot;ret&quot;</translation></message>
    <message><source>the reply names no installer</source><translation>回复中没有安装包地址</translation></message>
    <message><source>only http and https downloads are allowed</source><translation>只允许 http 和 https 下载</translation></message>
    <message><source>the announced digest is no SHA-256 digest</source><translation>给出的摘要不是 SHA-256 摘要</translation></message>
    <message><source>the installer has no digest and does not come over https</source><translation>安装包没有摘要，且不是通过 https 下载</translation></message>
    <message><source>the download has no file</source><translation>下载没有目标文件</translation></message>
    <message><source>the server answered with HTTP status %1</source><translation>服务器返回 HTTP 状态 %1</translation></message>
    <message><source>%1 of %2 bytes arrived</source><translation>只收到 %2 字节中的 %1 字节</translation></message>
    <message><source>the installer&apos;s SHA-256 digest does not match</source><translation>安装包的 SHA-256 摘要不符</translation></message>
</context>
<context>
    <name>VNBugReport</name>
    <message><source>App Crash</source><translation>程序崩溃</translation></message>
    <message><source>&lt;FONT size=4&gt;&lt;div&gt;&lt;b&gt;For the error occurred, to express my sincere apologies!&lt;/b&gt;&lt;br/&gt;&lt;/div&gt;</source><translation>&lt;FONT size=4&gt;&lt;div&gt;&lt;b&gt;程序出现错误，我们深表歉意！&lt;/b&gt;&lt;br/&gt;&lt;/div&gt;</translation></message>
    <message><source>If you encounter problems in use, please contact our customer service staff, thanks.</source><translation>如果您在使用中遇到问题，请联系我们的客服人员，谢谢。</translation></message>
    <message><source>OK</source><translation>确定</translation></message>
</context>
<context>
    <name>VNUpdater</name>
    <message><source>Update</source><translation>更新</translation></message>
</context>
<context>
    <name>VNUpdaterMsgBox</name>
    <message><source>Update</source><translation>更新</translation></message>
</context>
<context>
    <name>VNUpdaterPrivate</name>
    <message><source>%1 (%2 bytes free in %3, %4 are kept free)</source><translation>%1（%3 中可用 %2 字节，需保留 %4）</translation></message>
    <message><source>the download went past %1 bytes</source><translation>下载超过了 %1 字节</translation></message>
    <message><source>the installer is announced with %1 bytes, more than the %2 bytes allowed</source><translation>安装包大小为 %1 字节，超过允许的 %2 字节</translation></message>
    <message><source>the installer&apos;s %1 bytes do not fit into the %2 bytes free in %3</source><translation>安装包的 %1 字节超出了 %3 中可用的 %2 字节</translation></message>
</context>
</TS>
