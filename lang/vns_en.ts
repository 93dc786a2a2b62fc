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
    <message><source>CPU</source><translation>CPU</translation></message>
    <message><source>Camera</source><translation>Camera</translation></message>
    <message><source>Cameras</source><translation>Cameras</translation></message>
    <message><source>Can not submit more than 1000 frames</source><translation>Can not submit more than 1000 frames</translation></message>
    <message><source>Card number</source><translation>Card number</translation></message>
    <message><source>Customize</source><translation>Customize</translation></message>
    <message><source>Double click to edit size of camera</source><translation>Double click to edit size of camera</translation></message>
    <message><source>Double click to edit size of layers</source><translation>Double click to edit size of layers</translation></message>
    <message><source>Frame range</source><translation>Frame range</translation></message>
    <message><source>GPU</source><translation>GPU</translation></message>
    <message><source>Image size</source><translation>Image size</translation></message>
    <message><source>Invalid frame range</source><translation>Invalid frame range</translation></message>
    <message><source>Invalid frame range tooltip</source><translation>Frames separated by commas: 5 (one frame), 1-100x2 (1 to 100, every second frame), 1-100x1a5 (1 to 100, 5 frames per task)</translation></message>
    <message><source>LayerName</source><translation>Layer name</translation></message>
    <message><source>Layers</source><translation>Layers</translation></message>
    <message><source>Output format</source><translation>Output format</translation></message>
    <message><source>Please select at least one layer!</source><translation>Please select at least one layer!</translation></message>
    <message><source>Pre-render</source><translation>Pre-render</translation></message>
    <message><source>Size</source><translation>Size</translation></message>
    <message><source>Start frame must be less than end frame!</source><translation>Start frame must be less than end frame!</translation></message>
    <message><source>This frame is not avaliable, please check again!</source><translation>This frame is not avaliable, please check again!</translation></message>
    <message><source>[%1] Module %2 is invalid</source><translation>[%1] Module %2 is invalid</translation></message>
    <message><source>Add Group</source><translation>Add Group</translation></message>
    <message><source>Add group failed</source><translation>Add group failed</translation></message>
    <message><source>All</source><translation>All</translation></message>
    <message><source>Amount Overdue</source><translation>Amount Overdue</translation></message>
    <message><source>analyze</source><translation>analyze</translation></message>
    <message><source>Animation</source><translation>Animation</translation></message>
    <message><source>Are you sure to delete these assignments?</source><translation>Are you sure to delete these assignments?</translation></message>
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
    <message><source>Delete assignment failed</source><translation>Delete assignment failed</translation></message>
    <message><source>Delete Group</source><translation>Delete Group</translation></message>
    <message><source>Delete group failed</source><translation>Delete group failed</translation></message>
    <message><source>Delete job</source><translation>Delete job</translation></message>
    <message><source>Delete Tasks</source><translation>Delete Tasks</translation></message>
    <message><source>Deleted</source><translation>Deleted</translation></message>
    <message><source>Dest</source><translation>Dest</translation></message>
    <message><source>Dest Dir</source><translation>Dest Dir</translation></message>
    <message><source>Download</source><translation>Download</translation></message>
    <message><source>Download Details</source><translation>Download Details</translation></message>
    <message><source>Download first</source><translation>Download first</translation></message>
    <message><source>Download lacked files</source><translation>Download lacked files</translation></message>
    <message><source>Download Task</source><translation>Download Task</translation></message>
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
    <message><source>Formal rendering failed</source><translation>Formal rendering failed</translation></message>
    <message><source>Frame List</source><translation>Frame List</translation></message>
    <message><source>Group</source><translation>Group</translation></message>
    <message><source>Group %1 exists !</source><translation>Group %1 exists !</translation></message>
    <message><source>Group name</source><translation>Group name</translation></message>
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
    <message><source>Please input group name</source><translation>Please input group name</translation></message>
    <message><source>Pre</source><translation>Pre</translation></message>
    <message><source>Progress</source><translation>Progress</translation></message>
    <message><source>Project</source><translation>Project</translation></message>
    <message><source>Project Name</source><translation>Project Name</translation></message>
    <message><source>Project Type</source><translation>Project Type</translation></message>
    <message><source>QQValue</source><translation>QQValue</translation></message>
    <message><source>Quit</source><translation>Quit</translation></message>
    <message><source>Re-download</source><translation>Re-download</translation></message>
    <message><source>Recharge</source><translation>Recharge</translation></message>
    <message><source>Recommended packages</source><translation>Recommended packages</translation></message>
    <message><source>Refresh</source><translation>Refresh</translation></message>
    <message><source>Reset</source><translation>Reset</translation></message>
    <message><source>Reset failed frames</source><translation>Reset failed frames</translation></message>
    <message><source>Restart</source><translation>Restart</translation></message>
    <message><source>Restart assignment failed</source><translation>Restart assignment failed</translation></message>
    <message><source>Restart failed frames</source><translation>Restart failed frames</translation></message>
    <message><source>Resume</source><translation>Resume</translation></message>
    <message><source>Resume assignment failed</source><translation>Resume assignment failed</translation></message>
    <message><source>RMB</source><translation>RMB</translation></message>
    <message><source>Running</source><translation>Running</translation></message>
    <message><source>Scene File</source><translation>Scene File</translation></message>
    <message><source>Search</source><translation>Search</translation></message>
    <message><source>Set Parameters</source><translation>Set Parameters</translation></message>
    <message><source>Set parent</source><translation>Set parent</translation></message>
    <message><source>Set Priority</source><translation>Set Priority</translation></message>
    <message><source>Skip</source><translation>Skip</translation></message>
    <message><source>Software Version</source><translation>Software Version</translation></message>
    <message><source>Source</source><translation>Source</translation></message>
    <message><source>Speed</source><translation>Speed</translation></message>
    <message><source>Start Time</source><translation>Start Time</translation></message>
    <message><source>Status</source><translation>Status</translation></message>
    <message><source>Still Image</source><translation>Still Image</translation></message>
    <message><source>Stop</source><translation>Stop</translation></message>
    <message><source>Stop assignment failed</source><translation>Stop assignment failed</translation></message>
    <message><source>Stopped</source><translation>Stopped</translation></message>
    <message><source>Stopped due to Arrears</source><translation>Stopped due to Arrears</translation></message>
    <message><source>frames/task</source><translation>frames/task</translation></message>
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
    <message><source>Analysis warning</source><translation>Analysis warning</translation></message>
    <message><source>failed</source><translation>failed</translation></message>
    <message><source>Lacked of texture files, please add them to the path as follows.</source><translation>Lacked of texture files, please add them to the path as follows.</translation></message>
    <message><source>Submit</source><translation>Submit</translation></message>
    <message><source>Retry uploading?Failed to upload files:</source><translation>Retry uploading?Failed to upload files:</translation></message>
    <message><source>Continue next step? Below files are missing:%1</source><translation>Continue next step? Below files are missing:%1</translation></message>
    <message><source>Job Type</source><translation>Job Type</translation></message>
    <message><source>Job Name</source><translation>Job Name</translation></message>
    <message><source>Job Priority</source><translation>Job Priority</translation></message>
    <message><source>Close</source><translation>Close</translation></message>
    <message><source>Set job priority fail, please try again!</source><translation>Set job priority fail, please try again!</translation></message>
    <message><source>Assignment Id</source><translation>Assignment Id</translation></message>
    <message><source>Renderer</source><translation>Renderer</translation></message>
    <message><source>Render Layers</source><translation>Render Layers</translation></message>
    <message><source>All Layers</source><translation>All Layers</translation></message>
    <message><source>Image Format</source><translation>Image Format</translation></message>
    <message><source>Image Size</source><translation>Image Size</translation></message>
    <message><source>File Prefix</source><translation>File Prefix</translation></message>
    <message><source>Average Rendering Time</source><translation>Average Rendering Time</translation></message>
    <message><source>Project Path</source><translation>Project Path</translation></message>
    <message><source>Output Path</source><translation>Output Path</translation></message>
    <message><source>Frame Extension</source><translation>Frame Extension</translation></message>
    <message><source>Node Pool</source><translation>Node Pool</translation></message>
    <message><source>Rendering Time</source><translation>Rendering Time</translation></message>
    <message><source>Frame Padding</source><translation>Frame Padding</translation></message>
    <message><source>Pre-Rendering</source><translation>Pre-Rendering</translation></message>
    <message><source>Yes %1</source><translation>Yes %1</translation></message>
    <message><source>No</source><translation>No</translation></message>
    <message><source>Total Rendering Time</source><translation>Total Rendering Time</translation></message>
    <message><source>Split Render</source><translation>Split Render</translation></message>
    <message><source>Split blocks %1, Overlap pixeds %2</source><translation>Split blocks %1, Overlap pixeds %2</translation></message>
    <message><source>Frame No.</source><translation>Frame No.</translation></message>
    <message><source>Queue Times</source><translation>Queue Times</translation></message>
    <message><source>Frame Status</source><translation>Frame Status</translation></message>
    <message><source>Render Time</source><translation>Render Time</translation></message>
    <message><source>Waiting</source><translation>Waiting</translation></message>
    <message><source>Terminated</source><translation>Terminated</translation></message>
    <message><source>Skip Frame(s) failed!</source><translation>Skip Frame(s) failed!</translation></message>
    <message><source>Reset Frame(s) failed!</source><translation>Reset Frame(s) failed!</translation></message>
    <message><source>Please select at least one item!</source><translation>Please select at least one item!</translation></message>
    <message><source>Waitting for settlement</source><translation>Waitting for settlement</translation></message>
</context>
<context>
    <name>VNCheckAnalysisError</name>
    <message><source>Analysis warning</source><translation>Analysis warning</translation></message>
    <message><source>Cancel</source><translation>Cancel</translation></message>
    <message><source>Recheck</source><translation>Recheck</translation></message>
    <message><source>Submit</source><translation>Submit</translation></message>
    <message><source>Lacked Files</source><translation>Lacked Files</translation></message>
    <message><source>Layer Error</source><translation>Layer Error</translation></message>
    <message><source>No file(s) lacked, please submit!</source><translation>No file(s) lacked, please submit!</translation></message>
    <message><source>Missing files, you can copy the link above and add the files to appropriate directory. You can finish submit after click 'Recheck'.</source><translation>Missing files, you can copy the link above and add the files to appropriate directory. You can finish submit after click 'Recheck'.</translation></message>
    <message><source>Above is the wrong layer of scene, please modify the scene to ensure that the correct rendering.</source><translation>Above is the wrong layer of scene, please modify the scene to ensure that the correct rendering.</translation></message>
    <message><source>Tips: We will not take any responsibility for the issues caused by ignoring the warning shown above.</source><translation>Tips: We will not take any responsibility for the issues caused by ignoring the warning shown above.</translation></message>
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
<context>
    <name>VNUiLoader</name>
    <message><source>English</source><comment>this language's own name</comment><translation>English</translation></message>
    <message><source>Language</source><translation>Language</translation></message>
</context>
</TS>
