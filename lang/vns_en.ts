<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>VNUpdaterPrivate</name>
    <message><source>Update</source><translation>Update</translation></message>
    <message><source>Cancel</source><translation>Cancel</translation></message>
    <message><source>Ok</source><translation>Ok</translation></message>
    <message><source>This is already the latest version of Zanquill.</source><translation>This is already the latest version of Zanquill.</translation></message>
    <message><source>Checking for updates failed: %1</source><translation>Checking for updates failed: %1</translation></message>
    <message><source>The latest version is %1, update as follows.</source><translation>The latest version is %1, update as follows.</translation></message>
    <message><source>Downloading...</source><translation>Downloading...</translation></message>
    <message><source>File %1 open failed, the reason might be:%2</source><translation>File %1 open failed, the reason might be:%2</translation></message>
    <message><source>File download failed, please try again! The reason:%1</source><translation>File download failed, please try again! The reason:%1</translation></message>
    <message><source>The download is complete, the installation package is started...</source><translation>The download is complete, the installation package is started...</translation></message>
    <message><source>Error</source><translation>Error</translation></message>
    <message><source>Update failed, Please try again!</source><translation>Update failed, Please try again!</translation></message>
    <message><source>the service answered with HTTP status %1</source><translation>the service answered with HTTP status %1</translation></message>
    <message><source>the reply is not a JSON object</source><translation>the reply is not a JSON object</translation></message>
    <message><source>the reply has no &quot;ret&quot;</source><translation>the reply has no &quot;ret&quot;</translation></message>
    <message><source>the reply names no installer</source><translation>the reply names no installer</translation></message>
    <message><source>only http and https downloads are allowed</source><translation>only http and https downloads are allowed</translation></message>
    <message><source>the announced digest is no SHA-256 digest</source><translation>the announced digest is no SHA-256 digest</translation></message>
    <message><source>the installer has no digest and does not come over https</source><translation>the installer has no digest and does not come over https</translation></message>
    <message><source>the download has no file</source><translation>the download has no file</translation></message>
    <message><source>the server answered with HTTP status %1</source><translation>the server answered with HTTP status %1</translation></message>
    <message><source>%1 of %2 bytes arrived</source><translation>%1 of %2 bytes arrived</translation></message>
    <message><source>the installer&apos;s SHA-256 digest does not match</source><translation>the installer&apos;s SHA-256 digest does not match</translation></message>
</context>
<context>
    <name>VNBugReport</name>
    <message><source>App Crash</source><translation>App Crash</translation></message>
    <message><source>&lt;FONT size=4&gt;&lt;div&gt;&lt;b&gt;For the error occurred, to express my sincere apologies!&lt;/b&gt;&lt;br/&gt;&lt;/div&gt;</source><translation>&lt;FONT size=4&gt;&lt;div&gt;&lt;b&gt;For the error occurred, to express my sincere apologies!&lt;/b&gt;&lt;br/&gt;&lt;/div&gt;</translation></message>
    <message><source>If you encounter problems in use, please contact our customer service staff, thanks.</source><translation>If you encounter problems in use, please contact our customer service staff, thanks.</translation></message>
</context>
<context>
    <name>QObject</name>
    <message><source>(Time out)</source><translation>(Time out)</translation></message>
    <message><source>[%1] Module %2 is invalid</source><translation>[%1] Module %2 is invalid</translation></message>
    <message><source>analyze</source><translation>analyze</translation></message>
    <message><source>Are you sure to quit?</source><translation>Are you sure to quit?</translation></message>
    <message><source>Arrears</source><translation>Arrears</translation></message>
    <message><source>Assignment Detail</source><translation>Assignment Detail</translation></message>
    <message><source>Cancel</source><translation>Cancel</translation></message>
    <message><source>Check Frames</source><translation>Check Frames</translation></message>
    <message><source>checksum</source><translation>checksum</translation></message>
    <message><source>Clear</source><translation>Clear</translation></message>
    <message><source>compress</source><translation>compress</translation></message>
    <message><source>Contact number</source><translation>Contact number</translation></message>
    <message><source>Continue submit</source><translation>Continue submit</translation></message>
    <message><source>copysame</source><translation>copysame</translation></message>
    <message><source>Cost</source><translation>Cost</translation></message>
    <message><source>Credit</source><translation>Credit</translation></message>
    <message><source>decompress</source><translation>decompress</translation></message>
    <message><source>Delete job</source><translation>Delete job</translation></message>
    <message><source>Delete Tasks</source><translation>Delete Tasks</translation></message>
    <message><source>Deleted</source><translation>Deleted</translation></message>
    <message><source>Dest</source><translation>Dest</translation></message>
    <message><source>Dest Dir</source><translation>Dest Dir</translation></message>
    <message><source>Download</source><translation>Download</translation></message>
    <message><source>Download Details</source><translation>Download Details</translation></message>
    <message><source>Download first</source><translation>Download first</translation></message>
    <message><source>Download lacked files</source><translation>Download lacked files</translation></message>
    <message><source>Downloading</source><translation>Downloading</translation></message>
    <message><source>DS_COMPRESS</source><translation>DS_COMPRESS</translation></message>
    <message><source>DS_COMPRESSFAILED</source><translation>DS_COMPRESSFAILED</translation></message>
    <message><source>DS_FRAMELACK</source><translation>DS_FRAMELACK</translation></message>
    <message><source>DS_WAITCOMPRESS</source><translation>DS_WAITCOMPRESS</translation></message>
    <message><source>End Time</source><translation>End Time</translation></message>
    <message><source>Exceed maximum scene count</source><translation>Exceed maximum scene count</translation></message>
    <message><source>Failed</source><translation>Failed</translation></message>
    <message><source>Finished</source><translation>Finished</translation></message>
    <message><source>Formal render</source><translation>Formal render</translation></message>
    <message><source>Frame List</source><translation>Frame List</translation></message>
    <message><source>Help</source><translation>Help</translation></message>
    <message><source>Hotline</source><translation>Hotline</translation></message>
    <message><source>Job Id</source><translation>Job Id</translation></message>
    <message><source>My Render</source><translation>My Render</translation></message>
    <message><source>Name</source><translation>Name</translation></message>
    <message><source>Next</source><translation>Next</translation></message>
    <message><source>NIMBRALO Render Farm Client</source><translation>NIMBRALO Render Farm Client</translation></message>
    <message><source>NotExist</source><translation>NotExist</translation></message>
    <message><source>Ok</source><translation>Ok</translation></message>
    <message><source>Open file path</source><translation>Open file path</translation></message>
    <message><source>Pause</source><translation>Pause</translation></message>
    <message><source>Pause due to arrears</source><translation>Pause due to arrears</translation></message>
    <message><source>Pre</source><translation>Pre</translation></message>
    <message><source>Progress</source><translation>Progress</translation></message>
    <message><source>Project</source><translation>Project</translation></message>
    <message><source>QQValue</source><translation>QQValue</translation></message>
    <message><source>Quit</source><translation>Quit</translation></message>
    <message><source>Re-download</source><translation>Re-download</translation></message>
    <message><source>Recharge</source><translation>Recharge</translation></message>
    <message><source>Recommended packages</source><translation>Recommended packages</translation></message>
    <message><source>Refresh</source><translation>Refresh</translation></message>
    <message><source>Reset failed frames</source><translation>Reset failed frames</translation></message>
    <message><source>Restart</source><translation>Restart</translation></message>
    <message><source>Restart failed frames</source><translation>Restart failed frames</translation></message>
    <message><source>Resume</source><translation>Resume</translation></message>
    <message><source>RMB</source><translation>RMB</translation></message>
    <message><source>Running</source><translation>Running</translation></message>
    <message><source>Scene File</source><translation>Scene File</translation></message>
    <message><source>Search</source><translation>Search</translation></message>
    <message><source>Set Parameters</source><translation>Set Parameters</translation></message>
    <message><source>Set parent</source><translation>Set parent</translation></message>
    <message><source>Set Priority</source><translation>Set Priority</translation></message>
    <message><source>Skip</source><translation>Skip</translation></message>
    <message><source>Source</source><translation>Source</translation></message>
    <message><source>Speed</source><translation>Speed</translation></message>
    <message><source>Start Time</source><translation>Start Time</translation></message>
    <message><source>Status</source><translation>Status</translation></message>
    <message><source>Stop</source><translation>Stop</translation></message>
    <message><source>Stopped</source><translation>Stopped</translation></message>
    <message><source>submit</source><translation>submit</translation></message>
    <message><source>Task</source><translation>Task</translation></message>
    <message><source>Total/Completed/Failed/Waitting</source><translation>Total/Completed/Failed/Waitting</translation></message>
    <message><source>Total/Completed/Rendering/Failed/Waitting</source><translation>Total/Completed/Rendering/Failed/Waitting</translation></message>
    <message><source>Unknown</source><translation>Unknown</translation></message>
    <message><source>Unkown</source><translation>Unkown</translation></message>
    <message><source>upload</source><translation>upload</translation></message>
    <message><source>Version</source><translation>Version</translation></message>
    <message><source>wait</source><translation>wait</translation></message>
    <message><source>Wait for formal rendering</source><translation>Wait for formal rendering</translation></message>
    <message><source>Waiting for compress</source><translation>Waiting for compress</translation></message>
    <message><source>Waiting for upload</source><translation>Waiting for upload</translation></message>
    <message><source>Waitting</source><translation>Waitting</translation></message>
    <message><source>Warning</source><translation>Warning</translation></message>
    <message><source>XEB Coin</source><translation>XEB Coin</translation></message>
    <message><source>XEB RMB</source><translation>XEB RMB</translation></message>
    <message><source>Your account has been in arrearage, please pay your bills, or contact your sales representative.</source><translation>Your account has been in arrearage, please pay your bills, or contact your sales representative.</translation></message>
</context>
<context>
    <name>QObject</name>
    <!-- Download views -->
    <message><source>Failed files:</source><translation>Failed files:</translation></message>
    <message><source>No Exist files:</source><translation>No Exist files:</translation></message>
    <message><source>Bad files:</source><translation>Bad files:</translation></message>
    <message><source>The checked items are already added to the download list</source><translation>The checked items are already added to the download list</translation></message>
    <message><source>[%1] is not exist, please check again!</source><translation>[%1] is not exist, please check again!</translation></message>
    <message><source>Please input the task job number which you search for: </source><translation>Please input the task job number which you search for: </translation></message>
</context>
<context>
    <name>VNZqClientPrivate</name>
    <message><source>because of changing to compressed mode, non-compressed download tasks will be paused, if they are wanted to continue, please change to non-compressed mode</source><translation>because of changing to compressed mode, non-compressed download tasks will be paused, if they are wanted to continue, please change to non-compressed mode</translation></message>
</context>
</TS>
