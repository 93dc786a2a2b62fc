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
    <message><source>Update failed, Please try again!</source><translation>Update failed, please try again!</translation></message>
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
    <message><source>OK</source><translation>OK</translation></message>
</context>
<context>
    <name>QObject</name>
    <message><source>The download list could not be saved to %1: %2</source><translation>The download list could not be saved to %1: %2</translation></message>
    <message><source>(Time out)</source><translation>(Time out)</translation></message>
    <message><source>CPU</source><translation>CPU</translation></message>
    <message><source>Camera</source><translation>Camera</translation></message>
    <message><source>Cameras</source><translation>Cameras</translation></message>
    <message><source>Can not submit more than 1000 frames</source><translation>Can not submit more than 1000 frames</translation></message>
    <message><source>Card number</source><translation>Card number</translation></message>
    <message><source>Customize</source><translation>Customize</translation></message>
    <message><source>Double click to open the analysis warning</source><translation>Double click to open the analysis warning</translation></message>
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
    <message><source>This frame is not avaliable, please check again!</source><translation>This frame is not available, please check again!</translation></message>
    <message><source>[%1] Module %2 is invalid</source><translation>[%1] Module %2 is invalid</translation></message>
    <message><source>Add Group</source><translation>Add Group</translation></message>
    <message><source>Add group failed</source><translation>Add group failed</translation></message>
    <message><source>All</source><translation>All</translation></message>
    <message><source>Amount Overdue</source><translation>Amount Overdue</translation></message>
    <message><source>analyze</source><translation>analyze</translation></message>
    <message><source>Animation</source><translation>Animation</translation></message>
    <message><source>Delete task %1?</source><translation>Delete task %1?</translation></message>
    <message><source>Delete these %1 tasks: %2?</source><translation>Delete these %1 tasks: %2?</translation></message>
    <message><source>Delete these %1 tasks: %2 and %3 more?</source><translation>Delete these %1 tasks: %2 and %3 more?</translation></message>
    <message><source>Delete download %1?</source><translation>Delete download %1?</translation></message>
    <message><source>Delete these %1 downloads: %2?</source><translation>Delete these %1 downloads: %2?</translation></message>
    <message><source>Delete these %1 downloads: %2 and %3 more?</source><translation>Delete these %1 downloads: %2 and %3 more?</translation></message>
    <message><source>Delete job %1?</source><translation>Delete job %1?</translation></message>
    <message><source>Delete these %1 jobs: %2?</source><translation>Delete these %1 jobs: %2?</translation></message>
    <message><source>Delete these %1 jobs: %2 and %3 more?</source><translation>Delete these %1 jobs: %2 and %3 more?</translation></message>
    <message><source>Do you want to quit?</source><translation>Do you want to quit?</translation></message>
    <message><source>Wait</source><translation>Wait</translation></message>
    <message><source>Quit anyway</source><translation>Quit anyway</translation></message>
    <message><source>Your latest changes are not saved yet (%1 cannot be written). Wait, and the client quits once they are saved, or quit anyway and lose them?</source><translation>Your latest changes are not saved yet (%1 cannot be written). Wait, and the client quits once they are saved, or quit anyway and lose them?</translation></message>
    <message><source>Arrears</source><translation>Arrears</translation></message>
    <message><source>Assignment Detail</source><translation>Assignment Detail</translation></message>
    <message><source>Cancel</source><translation>Cancel</translation></message>
    <message><source>Check Frames</source><translation>Check Frames</translation></message>
    <message><source>checksum</source><translation>checksum</translation></message>
    <message><source>Clear</source><translation>Clear</translation></message>
    <message><source>compress</source><translation>compress</translation></message>
    <message><source>Contact number</source><translation>Contact phone</translation></message>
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
    <message><source>DS_COMPRESS</source><translation>Compressing</translation></message>
    <message><source>DS_COMPRESSFAILED</source><translation>Compression failed</translation></message>
    <message><source>DS_FRAMELACK</source><translation>Frames missing</translation></message>
    <message><source>DS_WAITCOMPRESS</source><translation>Waiting for compression</translation></message>
    <message><source>End Time</source><translation>End Time</translation></message>
    <message><source>Exceed maximum scene count</source><translation>Exceed maximum scene count</translation></message>
    <message><source>The index file %1 waits: its scene %2 has the file name of a listed scene (%3). It is taken once that scene leaves the list.</source><translation>The index file %1 waits: its scene %2 has the file name of a listed scene (%3). It is taken once that scene leaves the list.</translation></message>
    <message><source>Not added, as the list already holds a scene of the same file name:</source><translation>Not added, as the list already holds a scene of the same file name:</translation></message>
    <message><source>%1 (listed already)</source><translation>%1 (listed already)</translation></message>
    <message><source>%1 (listed: %2)</source><translation>%1 (listed: %2)</translation></message>
    <message><source>and %1 more (%2 in all)</source><translation>and %1 more (%2 in all)</translation></message>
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
    <message><source>Next</source><comment>welcome pages: the next step</comment><translation>Next</translation></message>
    <message><source>NIMBRALO Render Farm Client</source><translation>NIMBRALO Render Farm Client</translation></message>
    <message><source>NotExist</source><translation>Not existing</translation></message>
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
    <message><source>QQ group: %1</source><translation>QQ group: %1</translation></message>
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
    <message><source>Total/Completed/Failed/Waitting</source><translation>Total/Completed/Failed/Waiting</translation></message>
    <message><source>Total/Completed/Rendering/Failed/Waitting</source><translation>Total/Completed/Rendering/Failed/Waiting</translation></message>
    <message><source>Unknown</source><translation>Unknown</translation></message>
    <message><source>Unkown</source><translation>Unknown</translation></message>
    <message><source>upload</source><translation>upload</translation></message>
    <message><source>Version</source><translation>Version</translation></message>
    <message><source>wait</source><translation>wait</translation></message>
    <message><source>Wait for formal rendering</source><translation>Wait for formal rendering</translation></message>
    <message><source>Waiting for compress</source><translation>Waiting for compress</translation></message>
    <message><source>Waiting for upload</source><translation>Waiting for upload</translation></message>
    <message><source>Waitting</source><translation>Waiting</translation></message>
    <message><source>Warning</source><translation>Warning</translation></message>
    <message><source>XEB Coin</source><translation>XEB Coin</translation></message>
    <message><source>XEB RMB</source><translation>Balance</translation></message>
    <message><source>Your account has been in arrearage, please pay your bills, or contact your sales representative.</source><translation>Your account has been in arrearage, please pay your bills, or contact your sales representative.</translation></message>
    <message><source>Analysis warning</source><translation>Analysis warning</translation></message>
    <message><source>Submitted</source><translation>Submitted</translation></message>
    <message><source>%1 failed</source><translation>%1 failed</translation></message>
    <message><source>Lacked of texture files, please add them to the path as follows.</source><translation>Texture files are missing, please add them to the paths as follows.</translation></message>
    <message><source>Submit</source><translation>Submit</translation></message>
    <message><source>Retry uploading?Failed to upload files:</source><translation>Retry uploading? Failed to upload files:</translation></message>
    <message><source>Continue next step? Below files are missing:%1</source><translation>Continue next step? Below files are missing:%1</translation></message>
    <message><source>Job Type</source><translation>Job Type</translation></message>
    <message><source>Job Name</source><translation>Job Name</translation></message>
    <message><source>Job Priority</source><translation>Job Priority</translation></message>
    <message><source>Close</source><translation>Close</translation></message>
    <message><source>Set job priority fail, please try again!</source><translation>Setting the job priority failed, please try again!</translation></message>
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
    <message><source>Split blocks %1, Overlap pixeds %2</source><translation>Split blocks %1, Overlap pixels %2</translation></message>
    <message><source>Frame No.</source><translation>Frame No.</translation></message>
    <message><source>Queue Times</source><translation>Queue Times</translation></message>
    <message><source>Frame Status</source><translation>Frame Status</translation></message>
    <message><source>Render Time</source><translation>Render Time</translation></message>
    <message><source>Waiting</source><translation>Waiting</translation></message>
    <message><source>Terminated</source><translation>Terminated</translation></message>
    <message><source>Skip Frame(s) failed!</source><translation>Skip Frame(s) failed!</translation></message>
    <message><source>Reset Frame(s) failed!</source><translation>Reset Frame(s) failed!</translation></message>
    <message><source>Please select at least one item!</source><translation>Please select at least one item!</translation></message>
    <message><source>Waitting for settlement</source><translation>Waiting for settlement</translation></message>
    <message><source>Job %1</source><translation>Job %1</translation></message>
    <message><source>Job %1: %2</source><translation>Job %1: %2</translation></message>
    <message><source>Job %1 is no longer on the service.</source><translation>Job %1 is no longer on the service.</translation></message>
</context>
<context>
    <name>VNCheckAnalysisError</name>
    <message><source>Analysis warning</source><translation>Analysis warning</translation></message>
    <message><source>Cancel</source><translation>Cancel</translation></message>
    <message><source>Recheck</source><translation>Recheck</translation></message>
    <message><source>Submit</source><translation>Submit</translation></message>
    <message><source>Lacked Files</source><translation>Missing Files</translation></message>
    <message><source>Layer Error</source><translation>Layer Error</translation></message>
    <message><source>No file(s) lacked, please submit!</source><translation>No file(s) lacked, please submit!</translation></message>
    <message><source>Missing files, you can copy the link above and add the files to appropriate directory. You can finish submit after click 'Recheck'.</source><translation>Some files are missing. Copy the paths above, put the files in those folders and click 'Recheck' to finish the submission.</translation></message>
    <message><source>Above is the wrong layer of scene, please modify the scene to ensure that the correct rendering.</source><translation>Above is the wrong layer of scene, please modify the scene to ensure that the correct rendering.</translation></message>
    <message><source>Tips: We will not take any responsibility for the issues caused by ignoring the warning shown above.</source><translation>Note: we take no responsibility for problems caused by ignoring the warning above.</translation></message>
</context>
<context>
    <name>QObject</name>
    <!-- Download views -->
    <message><source>Failed files:</source><translation>Failed files:</translation></message>
    <message><source>No Exist files:</source><translation>No Exist files:</translation></message>
    <message><source>Bad files:</source><translation>Bad files:</translation></message>
    <message><source>The checked items are already added to the download list</source><translation>The checked items are already added to the download list</translation></message>
    <message><source>Job %1 has no output to download</source><translation>Job %1 has no output to download</translation></message>
    <message><source>Jobs %1 have no output to download</source><translation>Jobs %1 have no output to download</translation></message>
    <message><source>Job %1 could not be added to the download list: %2</source><translation>Job %1 could not be added to the download list: %2</translation></message>
    <message><source>Job %1 is no longer on the service; its download task was left as it is.</source><translation>Job %1 is no longer on the service; its download task was left as it is.</translation></message>
    <message><source>[%1] is not exist, please check again!</source><translation>[%1] does not exist, please check again!</translation></message>
    <message><source>Please input the task job number which you search for: </source><translation>Please input the task job number which you search for: </translation></message>
    <!-- Row menus -->
    <message><source>The row is no longer listed; nothing was done.</source><translation>The row is no longer listed; nothing was done.</translation></message>
    <message><source>No row is checked; nothing was done.</source><translation>No row is checked; nothing was done.</translation></message>
    <message><source>Only waiting or running jobs can wait for parent jobs</source><translation>Only waiting or running jobs can wait for parent jobs</translation></message>
    <message><source>Parent jobs of %1: check the jobs that must finish first</source><translation>Parent jobs of %1: check the jobs that must finish first</translation></message>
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
<context>
    <name>QObject</name>
    <!-- Sign-in, settings, forms, submit and transfer messages -->
    <message><source>3DSMax Settings</source><translation>3DSMax Settings</translation></message>
    <message><source>3ds Max</source><translation>3ds Max</translation></message>
    <message><source>Add Camera</source><translation>Add Camera</translation></message>
    <message><source>Add Monitor</source><translation>Add Monitor</translation></message>
    <message><source>Apply</source><translation>Apply</translation></message>
    <message><source>Auto Update the ZA3_Dadudo</source><translation>Update the client automatically</translation></message>
    <message><source>Auto fail after analysis timeout</source><translation>Auto fail after analysis timeout</translation></message>
    <message><source>Auto sign-in</source><translation>Auto sign-in</translation></message>
    <message><source>Autostart with OS</source><translation>Autostart with OS</translation></message>
    <message><source>Browse</source><translation>Browse</translation></message>
    <message><source>CPU Settings</source><translation>CPU Settings</translation></message>
    <message><source>Camera List</source><translation>Camera List</translation></message>
    <message><source>Cameras Settings</source><translation>Cameras Settings</translation></message>
    <message><source>Choose software installation path</source><translation>Choose software installation path</translation></message>
    <message><source>Compress download</source><translation>Compress download</translation></message>
    <message><source>Compress scene</source><translation>Compress scene</translation></message>
    <message><source>Current version</source><translation>Current version</translation></message>
    <message><source>Delete Camera</source><translation>Delete Camera</translation></message>
    <message><source>Delete Monitor</source><translation>Delete Monitor</translation></message>
    <message><source>Do you want to quit and update to latest version %1?</source><translation>Do you want to quit and update to latest version %1?</translation></message>
    <message><source>Download Settings</source><translation>Download Settings</translation></message>
    <message><source>Enable auto download</source><translation>Enable auto download</translation></message>
    <message><source>Enable auto login</source><translation>Enable auto login</translation></message>
    <message><source>Enable pre-render</source><translation>Enable pre-render</translation></message>
    <message><source>Enable regional render</source><translation>Enable regional render</translation></message>
    <message><source>Fair</source><translation>Fair</translation></message>
    <message><source>Fixed</source><translation>Fixed</translation></message>
    <message><source>Forgot your password?</source><translation>Forgot your password?</translation></message>
    <message><source>GPU Settings</source><translation>GPU Settings</translation></message>
    <message><source>General Settings</source><translation>General Settings</translation></message>
    <message><source>Graphics Count</source><translation>Graphics Count</translation></message>
    <message><source>If you need to modify the parameter to Constant Speed Mode, please contact our technical support. Modify without permission may slow down the speed.</source><translation>If you need to modify the parameter to Constant Speed Mode, please contact our technical support. Modify without permission may slow down the speed.</translation></message>
    <message><source>Installation Path</source><translation>Installation Path</translation></message>
    <message><source>Latest version</source><translation>Latest version</translation></message>
    <message><source>Login failed</source><translation>Login failed</translation></message>
    <message><source>Max Speed</source><translation>Max Speed</translation></message>
    <message><source>Maximum target speed: </source><translation>Maximum target speed: </translation></message>
    <message><source>Maya</source><translation>Maya</translation></message>
    <message><source>Maya Settings</source><translation>Maya Settings</translation></message>
    <message><source>Minutes</source><translation>Minutes</translation></message>
    <message><source>No available server: %1 names none (key &quot;servers&quot; of the group [vns.web])</source><translation>No available server: %1 names none (key &quot;servers&quot; of the group [vns.web])</translation></message>
    <message><source>The server %1 has no address: %2 has no key &quot;server&quot; in the group [vns.web.%1]</source><translation>The server %1 has no address: %2 has no key &quot;server&quot; in the group [vns.web.%1]</translation></message>
    <message><source>Node pool</source><translation>Node pool</translation></message>
    <message><source>Only the jobs completed after this option being choosed will be downloaded automatically</source><translation>Only the jobs completed after this option is chosen will be downloaded automatically</translation></message>
    <message><source>Password</source><translation>Password</translation></message>
    <message><source>Play Sound When Render Finished</source><translation>Play Sound When Render Finished</translation></message>
    <message><source>Please input valid username and password</source><translation>Please input valid username and password</translation></message>
    <message><source>Please select your default render first!</source><translation>Please select your default render first!</translation></message>
    <message><source>Please select your default render!Double click the blank area if system failed to locate the path automatically</source><translation>Please select your default render! Double click the blank area if the system failed to locate the path automatically.</translation></message>
    <message><source>Prompt When Render Finished</source><translation>Prompt When Render Finished</translation></message>
    <message><source>Re-analyze</source><translation>Re-analyze</translation></message>
    <message><source>Register</source><translation>Register</translation></message>
    <message><source>Remember me</source><translation>Remember me</translation></message>
    <message><source>Remember this option,don&apos;t prompt again.</source><translation>Remember this option, don&apos;t prompt again.</translation></message>
    <message><source>Render output</source><translation>Render output</translation></message>
    <message><source>Render timeout</source><translation>Render timeout</translation></message>
    <message><source>Scene path</source><translation>Scene path</translation></message>
    <message><source>Select Monitor path</source><translation>Select Monitor path</translation></message>
    <message><source>Server</source><translation>Server</translation></message>
    <message><source>Set the Render Parameter</source><translation>Set the Render Parameter</translation></message>
    <message><source>Settings</source><translation>Settings</translation></message>
    <message><source>Sign In</source><translation>Sign In</translation></message>
    <message><source>Sign Out</source><translation>Sign Out</translation></message>
    <message><source>Sign in</source><translation>Sign in</translation></message>
    <message><source>Stop submitting the project when analyzed errors in project</source><translation>Stop submitting the project when analyzed errors in project</translation></message>
    <message><source>The updater could not be started: %1</source><translation>The updater could not be started: %1</translation></message>
    <message><source>Tips: Please change the software version in Version setting if you want change the default software version.</source><translation>Tips: Please change the software version in Version setting if you want change the default software version.</translation></message>
    <message><source>Transfer Mode</source><translation>Transfer Mode</translation></message>
    <message><source>Route</source><translation>Route</translation></message>
    <message><source>Transfer methods available: FTP and RUXO.  RUXO (Varnel Data Transfer) was a new transfer solution designed and created by Varnel Tech. Based on a large amount of test results, it has been proven that RUXO could increase 3-5 times of speed in some of Internet environments.</source><translation>Transfer methods available: FTP and RUXO. RUXO (Varnel Data Transfer) is a transfer method designed and made by Varnel Tech; in a large number of tests it has made transfers three to five times faster on some Internet connections.</translation></message>
    <message><source>Update</source><translation>Update</translation></message>
    <message><source>Upload Settings</source><translation>Upload Settings</translation></message>
    <message><source>Upload scene file only</source><translation>Upload scene file only</translation></message>
    <message><source>Username</source><translation>Username</translation></message>
    <message><source>When switching to other server,the jobs of this server will not display</source><translation>When switching to another server, the jobs of this server will not display</translation></message>
    <message><source>minutes</source><translation>Minutes</translation></message>
    <message><source>mobile</source><translation>mobile</translation></message>
    <message><source>telecom</source><translation>telecom</translation></message>
    <message><source>unicom</source><translation>unicom</translation></message>
    <message><source>s1</source><translation>s1</translation></message>
    <message><source>s3</source><translation>s3</translation></message>
    <message><source>s5</source><translation>s5</translation></message>
    <message><source>s7</source><translation>s7</translation></message>
    <message><source>s9</source><translation>s9</translation></message>
    <message><source>s10</source><translation>s10</translation></message>
    <message><source>s11</source><translation>s11</translation></message>
    <message><source>s12</source><translation>s12</translation></message>
    <message><source>s101</source><translation>s101</translation></message>
    <message><source>take effect after restart zan quill</source><translation>Takes effect after the client restarts</translation></message>
    <message><source>Render Settings</source><translation>Render Settings</translation></message>
    <message><source>Version Setting</source><translation>Version Setting</translation></message>
    <message><source>Transfer Settings</source><translation>Transfer Settings</translation></message>
</context>
<context>
    <name>QFtp</name>
    <message><source>%1 of %2 bytes were sent</source><translation>%1 of %2 bytes were sent</translation></message>
    <message><source>A reply from the server is longer than %1 bytes</source><translation>A reply from the server is longer than %1 bytes</translation></message>
    <message><source>A reply line from the server is longer than %1 bytes</source><translation>A reply line from the server is longer than %1 bytes</translation></message>
    <message><source>Cannot listen for the data connection</source><translation>Cannot listen for the data connection</translation></message>
    <message><source>Cannot open the local file: %1</source><translation>Cannot open the local file: %1</translation></message>
    <message><source>Cannot read the local file from its start</source><translation>Cannot read the local file from its start</translation></message>
    <message><source>Changing directory failed:
%1</source><translation>Changing directory failed:
%1</translation></message>
    <message><source>Connected to host %1</source><translation>Connected to host %1</translation></message>
    <message><source>Connecting to host failed:
%1</source><translation>Connecting to host failed:
%1</translation></message>
    <message><source>Connection closed</source><translation>Connection closed</translation></message>
    <message><source>Connection refused for data connection</source><translation>Connection refused for data connection</translation></message>
    <message><source>Connection refused to host %1</source><translation>Connection refused to host %1</translation></message>
    <message><source>Connection timed out to host %1</source><translation>Connection timed out to host %1</translation></message>
    <message><source>Creating directory failed:
%1</source><translation>Creating directory failed:
%1</translation></message>
    <message><source>Downloading file failed:
%1</source><translation>Downloading file failed:
%1</translation></message>
    <message><source>Host %1 not found</source><translation>Host %1 not found</translation></message>
    <message><source>Invalid argument: a line break or NUL character cannot be sent in an FTP command</source><translation>Invalid argument: a line break or NUL character cannot be sent in an FTP command</translation></message>
    <message><source>Listing directory failed:
%1</source><translation>Listing directory failed:
%1</translation></message>
    <message><source>Login failed:
%1</source><translation>Login failed:
%1</translation></message>
    <message><source>Malformed reply from the server: %1</source><translation>Malformed reply from the server: %1</translation></message>
    <message><source>Negative file size from the server: %1</source><translation>Negative file size from the server: %1</translation></message>
    <message><source>No answer from the server within %1 ms</source><translation>No answer from the server within %1 ms</translation></message>
    <message><source>No device to download into</source><translation>No device to download into</translation></message>
    <message><source>No device to upload from</source><translation>No device to upload from</translation></message>
    <message><source>Not connected</source><translation>Not connected</translation></message>
    <message><source>Passive-mode reply to %1: %2</source><translation>Passive-mode reply to %1: %2</translation></message>
    <message><source>Proxy set to %1:%2</source><translation>Proxy set to %1:%2</translation></message>
    <message><source>Removing directory failed:
%1</source><translation>Removing directory failed:
%1</translation></message>
    <message><source>Removing file failed:
%1</source><translation>Removing file failed:
%1</translation></message>
    <message><source>The local file has %1 bytes, the server announced %2</source><translation>The local file has %1 bytes, the server announced %2</translation></message>
    <message><source>The local file is larger than the remote file and cannot be truncated</source><translation>The local file is larger than the remote file and cannot be truncated</translation></message>
    <message><source>The server&apos;s reply did not end within %1 ms</source><translation>The server&apos;s reply did not end within %1 ms</translation></message>
    <message><source>Transfer mode set</source><translation>Transfer mode set</translation></message>
    <message><source>Unknown error</source><translation>Unknown error</translation></message>
    <message><source>Unusable file size from the server: %1</source><translation>Unusable file size from the server: %1</translation></message>
    <message><source>Unusable passive-mode reply: %1</source><translation>Unusable passive-mode reply: %1</translation></message>
    <message><source>Uploading file failed:
%1</source><translation>Uploading file failed:
%1</translation></message>
</context>
<context>
    <name>QFtpDTP</name>
    <message><source>Writing the local file failed: %1</source><translation>Writing the local file failed: %1</translation></message>
</context>
<context>
    <name>VNAnalysisErrorForm</name>
    <message><source>Analysis warning</source><translation>Analysis warning</translation></message>
    <message><source>Lacked Files</source><translation>Missing Files</translation></message>
    <message><source>Layer Error</source><translation>Layer Error</translation></message>
</context>
<context>
    <name>VNAnalysisListenner</name>
    <message><source>unknow scene type: %1</source><translation>Unknown scene type: %1</translation></message>
</context>
<context>
    <name>VNAuthClientForm</name>
    <message><source>&lt;b&gt;Render Farm&lt;/b&gt;</source><translation>&lt;b&gt;Render Farm&lt;/b&gt;</translation></message>
</context>
<context>
    <name>VNConfiguration</name>
    <message><source>Select directory</source><translation>Select directory</translation></message>
</context>
<context>
    <name>VNConfigurationForm</name>
    <message><source>3DSMax Settings</source><translation>3DSMax Settings</translation></message>
    <message><source>General Settings</source><translation>General Settings</translation></message>
    <message><source>Maya Settings</source><translation>Maya Settings</translation></message>
    <message><source>Settings</source><translation>Settings</translation></message>
</context>
<context>
    <name>VNDefaultRenderForm</name>
    <message><source>Default render</source><translation>Default render</translation></message>
</context>
<context>
    <name>VNDownloadMgr</name>
    <message><source>the download list is not ready yet</source><translation>the download list is not ready yet</translation></message>
    <message><source>Connecting</source><translation>Connecting</translation></message>
</context>
<context>
    <name>VNDownloadTasks</name>
    <message><source>the service&apos;s answer could not be read</source><translation>the service&apos;s answer could not be read</translation></message>
    <message><source>%1; it is asked for again in the background</source><translation>%1; it is asked for again in the background</translation></message>
    <message><source>the service answered %1</source><translation>the service answered %1</translation></message>
    <message><source>the connection to the service failed</source><translation>the connection to the service failed</translation></message>
    <message><source>the job is no longer on the service</source><translation>the job is no longer on the service</translation></message>
    <message><source>the service named no archive of the job</source><translation>the service named no archive of the job</translation></message>
    <message><source>the service packed no archive of the job</source><translation>the service packed no archive of the job</translation></message>
</context>
<context>
    <name>VNInputDialogForm</name>
    <message><source>Cancel</source><translation>Cancel</translation></message>
    <message><source>Group name</source><translation>Group name</translation></message>
    <message><source>Ok</source><translation>Ok</translation></message>
    <message><source>Please input group name</source><translation>Please input group name</translation></message>
</context>
<context>
    <name>VNJobPriorityForm</name>
    <message><source>Close</source><translation>Close</translation></message>
    <message><source>Job Name</source><translation>Job Name</translation></message>
    <message><source>Job Priority</source><translation>Job Priority</translation></message>
    <message><source>Job Type</source><translation>Job Type</translation></message>
    <message><source>Ok</source><translation>Ok</translation></message>
</context>
<context>
    <name>VNMaya</name>
    <message><source>Start maya process failed</source><translation>Start maya process failed</translation></message>
    <message><source>analysis failed</source><translation>analysis failed</translation></message>
    <message><source>analysis timeout</source><translation>analysis timeout</translation></message>
</context>
<context>
    <name>VNMessagebox</name>
    <message><source>Information</source><translation>Information</translation></message>
    <message><source>Warning</source><translation>Warning</translation></message>
</context>
<context>
    <name>VNMessageboxForm</name>
    <message><source>Cancel</source><translation>Cancel</translation></message>
    <message><source>OK</source><translation>OK</translation></message>
    <message><source>Warning</source><translation>Warning</translation></message>
</context>
<context>
    <name>VNRenderCore</name>
    <message><source>Module %1 is invalid</source><translation>Module %1 is invalid</translation></message>
    <message><source>[%1] Module %2 is invalid</source><translation>[%1] Module %2 is invalid</translation></message>
</context>
<context>
    <name>VNSearchDownloadForm</name>
    <message><source>Cancel</source><translation>Cancel</translation></message>
    <message><source>Job Id</source><translation>Job Id</translation></message>
    <message><source>Please input the task job number which you search for: </source><translation>Please input the task job number which you search for: </translation></message>
    <message><source>Search</source><translation>Search</translation></message>
</context>
<context>
    <name>VNSearchForm</name>
    <message><source>End Time</source><translation>End Time</translation></message>
    <message><source>Job Id</source><translation>Job Id</translation></message>
    <message><source>Name</source><translation>Name</translation></message>
    <message><source>Project Name</source><translation>Project Name</translation></message>
    <message><source>Project Type</source><translation>Project Type</translation></message>
    <message><source>Reset</source><translation>Reset</translation></message>
    <message><source>Search</source><translation>Search</translation></message>
    <message><source>Software Version</source><translation>Software Version</translation></message>
    <message><source>Start Time</source><translation>Start Time</translation></message>
    <message><source>Status</source><translation>Status</translation></message>
</context>
<context>
    <name>VNSetArgumentForm</name>
    <message><source>CPU</source><translation>CPU</translation></message>
    <message><source>Cameras</source><translation>Cameras</translation></message>
    <message><source>Card number</source><translation>Card number</translation></message>
    <message><source>Customize</source><translation>Customize</translation></message>
    <message><source>Frame range</source><translation>Frame range</translation></message>
    <message><source>GPU</source><translation>GPU</translation></message>
    <message><source>Image size</source><translation>Image size</translation></message>
    <message><source>Layers</source><translation>Layers</translation></message>
    <message><source>Ok</source><translation>Ok</translation></message>
    <message><source>Output format</source><translation>Output format</translation></message>
    <message><source>Pre-render</source><translation>Pre-render</translation></message>
    <message><source>Render arguments</source><translation>Render arguments</translation></message>
    <message><source>frames/task</source><translation>frames/task</translation></message>
</context>
<context>
    <name>VNSetParentForm</name>
    <message><source>Close</source><translation>Close</translation></message>
    <message><source>Cost</source><translation>Cost</translation></message>
    <message><source>Job Id</source><translation>Job Id</translation></message>
    <message><source>Name</source><translation>Name</translation></message>
    <message><source>Ok</source><translation>Ok</translation></message>
    <message><source>Progress</source><translation>Progress</translation></message>
    <message><source>Set parent</source><translation>Set parent</translation></message>
    <message><source>Start Time</source><translation>Start Time</translation></message>
    <message><source>Status</source><translation>Status</translation></message>
</context>
<context>
    <name>VNSubmit</name>
    <message><source>%1 and %2 would both be uploaded to %3</source><translation>%1 and %2 would both be uploaded to %3</translation></message>
    <message><source>%1 was not submitted: no image size above 0 for %2</source><translation>%1 was not submitted: no image size above 0 for %2</translation></message>
    <message><source>%1 ... and %2 more</source><translation>%1 ... and %2 more</translation></message>
    <message><source>Arrearage</source><translation>Arrearage</translation></message>
    <message><source>Can&apos;t render GPU file!</source><translation>Can&apos;t render GPU file!</translation></message>
    <message><source>Cannot read %1: the file is gone or unreadable</source><translation>Cannot read %1: the file is gone or unreadable</translation></message>
    <message><source>Compress error</source><translation>Compress error</translation></message>
    <message><source>Compress error: %1</source><translation>Compress error: %1</translation></message>
    <message><source>Connecting</source><translation>Connecting</translation></message>
    <message><source>Decompress failed</source><translation>Decompress failed</translation></message>
    <message><source>Exceeds the maximum number of jobs</source><translation>Exceeds the maximum number of jobs</translation></message>
    <message><source>Invalid scene file</source><translation>Invalid scene file</translation></message>
    <message><source>No any valid files</source><translation>No valid files</translation></message>
    <message><source>No file transfer service</source><translation>No file transfer service</translation></message>
    <message><source>No files to be uploaded!</source><translation>No files to be uploaded!</translation></message>
    <message><source>No renderable layers</source><translation>No renderable layers</translation></message>
    <message><source>No suitable software for analyzing this file</source><translation>No suitable software for analyzing this file</translation></message>
    <message><source>Other scene is being analyzed</source><translation>Other scene is being analyzed</translation></message>
    <message><source>Parse analysis result error</source><translation>Parse analysis result error</translation></message>
    <message><source>Scene file does not exist</source><translation>Scene file does not exist</translation></message>
    <message><source>Submit failed!</source><translation>Submit failed!</translation></message>
    <message><source>The scene path leads above its drive or share</source><translation>The scene path leads above its drive or share</translation></message>
    <message><source>This scene has errors!</source><translation>This scene has errors!</translation></message>
    <message><source>Unknow scene type</source><translation>Unknown scene type</translation></message>
    <message><source>Upload of %1 failed: %2</source><translation>Upload of %1 failed: %2</translation></message>
    <message><source>Waiting for the service to confirm the submission</source><translation>Waiting for the service to confirm the submission</translation></message>
    <message><source>Waiting for the service to confirm the submission; its job list cannot be read now</source><translation>Waiting for the service to confirm the submission; its job list cannot be read now</translation></message>
    <message><source>Waiting for the service&apos;s job list</source><translation>Waiting for the service&apos;s job list</translation></message>
    <message><source>camera %1</source><translation>camera %1</translation></message>
    <message><source>layer %1</source><translation>layer %1</translation></message>
    <message><source>File not found: %1</source><translation>File not found: %1</translation></message>
    <message><source>Its submission record is damaged, so whether the service made its jobs cannot be told; &quot;Continue submit&quot; sends it and then names the jobs of this scene already on the service, so that you can delete a twin in My Render</source><translation>Its submission record is damaged, so whether the service made its jobs cannot be told; &quot;Continue submit&quot; sends it and then names the jobs of this scene already on the service, so that you can delete a twin in My Render</translation></message>
    <message><source>Submit failed! The service did not confirm the %1 submission: no job of it was found within %2. &quot;Continue submit&quot; searches once more and sends it again only if none is found</source><translation>Submit failed! The service did not confirm the %1 submission: no job of it was found within %2. &quot;Continue submit&quot; searches once more and sends it again only if none is found</translation></message>
    <message><source>Submit failed! The service did not confirm the %1 submission, and the details of job %2 on the service, which may be its job, could not be read within %3. &quot;Continue submit&quot; looks again and sends it again only if no job of it is found; or delete the row</source><translation>Submit failed! The service did not confirm the %1 submission, and the details of job %2 on the service, which may be its job, could not be read within %3. &quot;Continue submit&quot; looks again and sends it again only if no job of it is found; or delete the row</translation></message>
    <message numerus="yes"><source>%n minute(s)</source><translation><numerusform>%n minute</numerusform><numerusform>%n minutes</numerusform></translation></message>
    <message><source>Not sent: the %1 submission was still waiting to leave the client at the sign-out or the quit, and nothing of it reached the service. Choose &quot;Continue submit&quot; to send it, or delete the row</source><translation>Not sent: the %1 submission was still waiting to leave the client at the sign-out or the quit, and nothing of it reached the service. Choose &quot;Continue submit&quot; to send it, or delete the row</translation></message>
    <message><source>Submit failed! The service&apos;s job list could not be read, so nothing was sent. Choose &quot;Continue submit&quot; to try again, or delete the row</source><translation>Submit failed! The service&apos;s job list could not be read, so nothing was sent. Choose &quot;Continue submit&quot; to try again, or delete the row</translation></message>
    <message><source>Submit failed! The details of job %1 on the service could not be read, and it may be this scene&apos;s, so nothing was sent. Choose &quot;Continue submit&quot; to look again, or delete the row</source><translation>Submit failed! The details of job %1 on the service could not be read, and it may be this scene&apos;s, so nothing was sent. Choose &quot;Continue submit&quot; to look again, or delete the row</translation></message>
    <message><source>The users file %1 cannot be written, so nothing is sent; free space on its disk or make the file writable, and the client sends on by itself</source><translation>The users file %1 cannot be written, so nothing is sent; free space on its disk or make the file writable, and the client sends on by itself</translation></message>
    <message><source>Awaiting confirmation</source><translation>Awaiting confirmation</translation></message>
    <message><source>Scene file gone</source><translation>Scene file gone</translation></message>
    <message><source>The service made %1 %2 jobs of this scene: %3; all of them are watched for download. Choose &quot;Continue submit&quot; or delete the row to close it</source><translation>The service made %1 %2 jobs of this scene: %3; all of them are watched for download. Choose &quot;Continue submit&quot; or delete the row to close it</translation></message>
    <message><source>Sent as job %1. The service already held jobs of this scene: %2; if one of them is an earlier submission of it, delete the twin in My Render. Choose &quot;Continue submit&quot; or delete the row to close it</source><translation>Sent as job %1. The service already held jobs of this scene: %2; if one of them is an earlier submission of it, delete the twin in My Render. Choose &quot;Continue submit&quot; or delete the row to close it</translation></message>
    <message><source>Its index file was taken over from a client that went silent. The service already held job %1 of this scene, which fits it: it is taken as this submission and watched for download, and nothing was sent. Choose &quot;Continue submit&quot; to send it anew, or delete the row to keep job %1</source><translation>Its index file was taken over from a client that went silent. The service already held job %1 of this scene, which fits it: it is taken as this submission and watched for download, and nothing was sent. Choose &quot;Continue submit&quot; to send it anew, or delete the row to keep job %1</translation></message>
    <message><source>Job %1 was made for the submission of this scene sent %2, which asked for what this one asks, of the same files: it is taken as this submission and watched for download, and nothing was sent. Choose &quot;Continue submit&quot; to send it anew, or delete the row to keep job %1</source><translation>Job %1 was made for the submission of this scene sent %2, which asked for what this one asks, of the same files: it is taken as this submission and watched for download, and nothing was sent. Choose &quot;Continue submit&quot; to send it anew, or delete the row to keep job %1</translation></message>
    <message><source>Sent as job %1. Job %2 was made for the earlier submission of this scene (frames %3); delete it in My Render if it is not wanted. Choose &quot;Continue submit&quot; or delete the row to close it</source><translation>Sent as job %1. Job %2 was made for the earlier submission of this scene (frames %3); delete it in My Render if it is not wanted. Choose &quot;Continue submit&quot; or delete the row to close it</translation></message>
    <message><source>File not found: %1. Put the file back and choose &quot;Continue submit&quot;, or delete the row</source><translation>File not found: %1. Put the file back and choose &quot;Continue submit&quot;, or delete the row</translation></message>
    <message><source>Waiting for the service to confirm the submission; the scene file is gone: %1</source><translation>Waiting for the service to confirm the submission; the scene file is gone: %1</translation></message>
    <message><source>Checking the service&apos;s jobs before sending</source><translation>Checking the service&apos;s jobs before sending</translation></message>
    <message><source>Checking jobs</source><translation>Checking jobs</translation></message>
    <message><source>Awaiting the job list</source><translation>Awaiting the job list</translation></message>
    <message><source>Record not saved</source><translation>Record not saved</translation></message>
    <message><source>Waiting for the service&apos;s job list</source><translation>Waiting for the service&apos;s job list</translation></message>
    <message><source>Waiting for the service to confirm the submission; the details of job %1 cannot be read now</source><translation>Waiting for the service to confirm the submission; the details of job %1 cannot be read now</translation></message>
</context>
<context>
    <name>VNUpdater</name>
    <message><source>Update</source><translation>Update</translation></message>
</context>
<context>
    <name>VNUpdaterMsgBox</name>
    <message><source>Update</source><translation>Update</translation></message>
</context>
<context>
    <name>VNUpdaterPrivate</name>
    <message><source>%1 (%2 bytes free in %3, %4 are kept free)</source><translation>%1 (%2 bytes free in %3, %4 are kept free)</translation></message>
    <message><source>the download went past %1 bytes</source><translation>the download went past %1 bytes</translation></message>
    <message><source>the installer is announced with %1 bytes, more than the %2 bytes allowed</source><translation>the installer is announced with %1 bytes, more than the %2 bytes allowed</translation></message>
    <message><source>the installer&apos;s %1 bytes do not fit into the %2 bytes free in %3</source><translation>the installer&apos;s %1 bytes do not fit into the %2 bytes free in %3</translation></message>
</context>
<context>
    <name>VNConfigCheck</name>
    <message><source>is missing</source><translation>is missing</translation></message>
    <message><source>is a folder, not a file</source><translation>is a folder, not a file</translation></message>
    <message><source>is not a regular file</source><translation>is not a regular file</translation></message>
    <message><source>cannot be read (%1)</source><translation>cannot be read (%1)</translation></message>
    <message><source>is empty</source><translation>is empty</translation></message>
    <message><source>holds bytes that are not text: it was not written to the end</source><translation>holds bytes that are not text: it was not written to the end</translation></message>
    <message><source>The configuration file %1 %2.

The client cannot start without it. Reinstall the client, or put a working copy of this file in its place.</source><translation>The configuration file %1 %2.

The client cannot start without it. Reinstall the client, or put a working copy of this file in its place.</translation></message>
    <message><source>The client cannot start</source><translation>The client cannot start</translation></message>
</context>
</TS>
