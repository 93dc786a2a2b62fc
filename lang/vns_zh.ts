<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>QObject</name>
    <message><source>The download list could not be saved to %1: %2</source><translation>下载列表无法保存到 %1：%2</translation></message>
    <message><source>(Time out)</source><translation>(超时)</translation></message>
    <message><source>CPU</source><translation>CPU</translation></message>
    <message><source>Camera</source><translation>相机</translation></message>
    <message><source>Cameras</source><translation>相机</translation></message>
    <message><source>Can not submit more than 1000 frames</source><translation>不能提交超过 1000 帧</translation></message>
    <message><source>Card number</source><translation>显卡数量</translation></message>
    <message><source>Customize</source><translation>自定义</translation></message>
    <message><source>Double click to open the analysis warning</source><translation>双击打开分析警告</translation></message>
    <message><source>Double click to edit size of camera</source><translation>双击编辑相机尺寸</translation></message>
    <message><source>Double click to edit size of layers</source><translation>双击编辑渲染层尺寸</translation></message>
    <message><source>Frame range</source><translation>帧范围</translation></message>
    <message><source>GPU</source><translation>GPU</translation></message>
    <message><source>Image size</source><translation>图像尺寸</translation></message>
    <message><source>Invalid frame range</source><translation>无效的帧范围</translation></message>
    <message><source>Invalid frame range tooltip</source><translation>以逗号分隔的帧：5（单帧），1-100x2（1 到 100，每隔一帧），1-100x1a5（1 到 100，每个任务 5 帧）</translation></message>
    <message><source>LayerName</source><translation>渲染层名</translation></message>
    <message><source>Layers</source><translation>渲染层</translation></message>
    <message><source>Output format</source><translation>输出格式</translation></message>
    <message><source>Please select at least one layer!</source><translation>请至少选择一个渲染层！</translation></message>
    <message><source>Pre-render</source><translation>预渲染</translation></message>
    <message><source>Size</source><translation>尺寸</translation></message>
    <message><source>Start frame must be less than end frame!</source><translation>起始帧必须小于结束帧！</translation></message>
    <message><source>This frame is not avaliable, please check again!</source><translation>该帧不可用，请重新检查！</translation></message>
    <message><source>[%1] Module %2 is invalid</source><translation>[%1] 模块 %2 无效</translation></message>
    <message><source>Add Group</source><translation>添加分组</translation></message>
    <message><source>Add group failed</source><translation>添加分组失败</translation></message>
    <message><source>All</source><translation>全部</translation></message>
    <message><source>Amount Overdue</source><translation>账户欠费</translation></message>
    <message><source>analyze</source><translation>分析</translation></message>
    <message><source>Animation</source><translation>动画</translation></message>
    <message><source>Delete task %1?</source><translation>确定要删除任务 %1 吗？</translation></message>
    <message><source>Delete these %1 tasks: %2?</source><translation>确定要删除这 %1 个任务（%2）吗？</translation></message>
    <message><source>Delete these %1 tasks: %2 and %3 more?</source><translation>确定要删除这 %1 个任务（%2 及另外 %3 个）吗？</translation></message>
    <message><source>Delete download %1?</source><translation>确定要删除下载任务 %1 吗？</translation></message>
    <message><source>Delete these %1 downloads: %2?</source><translation>确定要删除这 %1 个下载任务（%2）吗？</translation></message>
    <message><source>Delete these %1 downloads: %2 and %3 more?</source><translation>确定要删除这 %1 个下载任务（%2 及另外 %3 个）吗？</translation></message>
    <message><source>Delete job %1?</source><translation>确定要删除作业 %1 吗？</translation></message>
    <message><source>Delete these %1 jobs: %2?</source><translation>确定要删除这 %1 个作业（%2）吗？</translation></message>
    <message><source>Delete these %1 jobs: %2 and %3 more?</source><translation>确定要删除这 %1 个作业（%2 及另外 %3 个）吗？</translation></message>
    <message><source>Do you want to quit?</source><translation>确定要退出吗？</translation></message>
    <message><source>Wait</source><translation>等待</translation></message>
    <message><source>Quit anyway</source><translation>仍然退出</translation></message>
    <message><source>Your latest changes are not saved yet (%1 cannot be written). Wait, and the client quits once they are saved, or quit anyway and lose them?</source><translation>您最近的更改尚未保存（%1 无法写入）。等待：保存完成后客户端自动退出；仍然退出：这些更改将丢失。</translation></message>
    <message><source>Arrears</source><translation>欠费</translation></message>
    <message><source>Assignment Detail</source><translation>作业详情</translation></message>
    <message><source>Cancel</source><translation>取消</translation></message>
    <message><source>Check Frames</source><translation>查看帧</translation></message>
    <message><source>checksum</source><translation>校验</translation></message>
    <message><source>Clear</source><translation>清除</translation></message>
    <message><source>compress</source><translation>压缩</translation></message>
    <message><source>Contact number</source><translation>联系电话</translation></message>
    <message><source>Continue submit</source><translation>继续提交</translation></message>
    <message><source>copysame</source><translation>秒传</translation></message>
    <message><source>Cost</source><translation>费用</translation></message>
    <message><source>Credit</source><translation>积分</translation></message>
    <message><source>decompress</source><translation>解压</translation></message>
    <message><source>Delete assignment failed</source><translation>删除作业失败</translation></message>
    <message><source>Delete Group</source><translation>删除分组</translation></message>
    <message><source>Delete group failed</source><translation>删除分组失败</translation></message>
    <message><source>Delete job</source><translation>删除作业</translation></message>
    <message><source>Delete Tasks</source><translation>删除任务</translation></message>
    <message><source>Deleted</source><translation>已删除</translation></message>
    <message><source>Dest</source><translation>目标</translation></message>
    <message><source>Dest Dir</source><translation>目标目录</translation></message>
    <message><source>Download</source><translation>下载</translation></message>
    <message><source>Download Details</source><translation>下载详情</translation></message>
    <message><source>Download first</source><translation>优先下载</translation></message>
    <message><source>Download lacked files</source><translation>下载缺失文件</translation></message>
    <message><source>Download Task</source><translation>下载任务</translation></message>
    <message><source>Downloading</source><translation>下载中</translation></message>
    <message><source>DS_COMPRESS</source><translation>打包中</translation></message>
    <message><source>DS_COMPRESSFAILED</source><translation>打包失败</translation></message>
    <message><source>DS_FRAMELACK</source><translation>缺帧</translation></message>
    <message><source>DS_WAITCOMPRESS</source><translation>等待打包</translation></message>
    <message><source>End Time</source><translation>结束时间</translation></message>
    <message><source>Exceed maximum scene count</source><translation>超过最大场景数</translation></message>
    <message><source>The index file %1 waits: its scene %2 has the file name of a listed scene (%3). It is taken once that scene leaves the list.</source><translation>索引文件 %1 正在等待：它的场景 %2 与列表中的场景（%3）文件名相同。该场景离开列表后，它才会被接手。</translation></message>
    <message><source>Not added, as the list already holds a scene of the same file name:</source><translation>以下场景未添加，因为列表中已有同名场景：</translation></message>
    <message><source>%1 (listed already)</source><translation>%1（已在列表中）</translation></message>
    <message><source>%1 (listed: %2)</source><translation>%1（已列出：%2）</translation></message>
    <message><source>and %1 more (%2 in all)</source><translation>另有 %1 个（共 %2 个）</translation></message>
    <message><source>Failed</source><translation>失败</translation></message>
    <message><source>Finished</source><translation>已完成</translation></message>
    <message><source>Formal render</source><translation>正式渲染</translation></message>
    <message><source>Formal rendering failed</source><translation>正式渲染失败</translation></message>
    <message><source>Frame List</source><translation>帧列表</translation></message>
    <message><source>Group</source><translation>分组</translation></message>
    <message><source>Group %1 exists !</source><translation>分组 %1 已存在！</translation></message>
    <message><source>Group name</source><translation>分组名称</translation></message>
    <message><source>Help</source><translation>帮助</translation></message>
    <message><source>Hotline</source><translation>热线</translation></message>
    <message><source>Job Id</source><translation>作业号</translation></message>
    <message><source>My Render</source><translation>我的渲染</translation></message>
    <message><source>Name</source><translation>名称</translation></message>
    <message><source>Next</source><translation>下一页</translation></message>
    <message><source>Next</source><comment>welcome pages: the next step</comment><translation>下一步</translation></message>
    <message><source>NIMBRALO Render Farm Client</source><translation>NIMBRALO 渲染农场客户端</translation></message>
    <message><source>NotExist</source><translation>不存在</translation></message>
    <message><source>Ok</source><translation>确定</translation></message>
    <message><source>Open file path</source><translation>打开文件位置</translation></message>
    <message><source>Pause</source><translation>暂停</translation></message>
    <message><source>Pause due to arrears</source><translation>欠费暂停</translation></message>
    <message><source>Please input group name</source><translation>请输入分组名称</translation></message>
    <message><source>Pre</source><translation>上一页</translation></message>
    <message><source>Progress</source><translation>进度</translation></message>
    <message><source>Project</source><translation>项目</translation></message>
    <message><source>Project Name</source><translation>项目名称</translation></message>
    <message><source>Project Type</source><translation>项目类型</translation></message>
    <message><source>QQ group: %1</source><translation>QQ 群：%1</translation></message>
    <message><source>Quit</source><translation>退出</translation></message>
    <message><source>Re-download</source><translation>重新下载</translation></message>
    <message><source>Recharge</source><translation>充值</translation></message>
    <message><source>Recommended packages</source><translation>推荐套餐</translation></message>
    <message><source>Refresh</source><translation>刷新</translation></message>
    <message><source>Reset</source><translation>重置</translation></message>
    <message><source>Reset failed frames</source><translation>重置失败帧</translation></message>
    <message><source>Restart</source><translation>重新开始</translation></message>
    <message><source>Restart assignment failed</source><translation>重新渲染作业失败</translation></message>
    <message><source>Restart failed frames</source><translation>重新渲染失败帧</translation></message>
    <message><source>Resume</source><translation>恢复</translation></message>
    <message><source>Resume assignment failed</source><translation>恢复作业失败</translation></message>
    <message><source>RMB</source><translation>元</translation></message>
    <message><source>Running</source><translation>渲染中</translation></message>
    <message><source>Scene File</source><translation>场景文件</translation></message>
    <message><source>Search</source><translation>搜索</translation></message>
    <message><source>Set Parameters</source><translation>设置参数</translation></message>
    <message><source>Set parent</source><translation>设置父作业</translation></message>
    <message><source>Set Priority</source><translation>设置优先级</translation></message>
    <message><source>Skip</source><translation>跳过</translation></message>
    <message><source>Software Version</source><translation>软件版本</translation></message>
    <message><source>Source</source><translation>来源</translation></message>
    <message><source>Speed</source><translation>速度</translation></message>
    <message><source>Start Time</source><translation>开始时间</translation></message>
    <message><source>Status</source><translation>状态</translation></message>
    <message><source>Still Image</source><translation>静帧</translation></message>
    <message><source>Stop</source><translation>停止</translation></message>
    <message><source>Stop assignment failed</source><translation>暂停作业失败</translation></message>
    <message><source>Stopped</source><translation>已停止</translation></message>
    <message><source>Stopped due to Arrears</source><translation>欠费停止</translation></message>
    <message><source>frames/task</source><translation>帧/任务</translation></message>
    <message><source>submit</source><translation>提交</translation></message>
    <message><source>Task</source><translation>任务</translation></message>
    <message><source>Total/Completed/Failed/Waitting</source><translation>总数/完成/失败/等待</translation></message>
    <message><source>Total/Completed/Rendering/Failed/Waitting</source><translation>总数/完成/渲染中/失败/等待</translation></message>
    <message><source>Unknown</source><translation>未知</translation></message>
    <message><source>Unkown</source><translation>未知</translation></message>
    <message><source>upload</source><translation>上传</translation></message>
    <message><source>Version</source><translation>版本</translation></message>
    <message><source>wait</source><translation>等待</translation></message>
    <message><source>Wait for formal rendering</source><translation>等待正式渲染</translation></message>
    <message><source>Waiting for compress</source><translation>等待压缩</translation></message>
    <message><source>Waiting for upload</source><translation>等待上传</translation></message>
    <message><source>Waitting</source><translation>等待中</translation></message>
    <message><source>Warning</source><translation>警告</translation></message>
    <message><source>XEB Coin</source><translation>渲染币</translation></message>
    <message><source>XEB RMB</source><translation>余额</translation></message>
    <message><source>Your account has been in arrearage, please pay your bills, or contact your sales representative.</source><translation>您的账户已欠费，请缴清费用或联系您的销售代表。</translation></message>
    <message><source>Job Type</source><translation>作业类型</translation></message>
    <message><source>Job Name</source><translation>作业名称</translation></message>
    <message><source>Job Priority</source><translation>作业优先级</translation></message>
    <message><source>Close</source><translation>关闭</translation></message>
    <message><source>Set job priority fail, please try again!</source><translation>设置作业优先级失败，请重试！</translation></message>
    <message><source>Assignment Id</source><translation>作业号</translation></message>
    <message><source>Renderer</source><translation>渲染器</translation></message>
    <message><source>Render Layers</source><translation>渲染层</translation></message>
    <message><source>All Layers</source><translation>所有层</translation></message>
    <message><source>Image Format</source><translation>图像格式</translation></message>
    <message><source>Image Size</source><translation>图像尺寸</translation></message>
    <message><source>File Prefix</source><translation>文件前缀</translation></message>
    <message><source>Average Rendering Time</source><translation>平均渲染时间</translation></message>
    <message><source>Project Path</source><translation>工程路径</translation></message>
    <message><source>Output Path</source><translation>输出路径</translation></message>
    <message><source>Frame Extension</source><translation>帧扩展名</translation></message>
    <message><source>Node Pool</source><translation>节点池</translation></message>
    <message><source>Rendering Time</source><translation>渲染帧</translation></message>
    <message><source>Frame Padding</source><translation>帧补位</translation></message>
    <message><source>Pre-Rendering</source><translation>预渲染</translation></message>
    <message><source>Yes %1</source><translation>是 %1</translation></message>
    <message><source>No</source><translation>否</translation></message>
    <message><source>Total Rendering Time</source><translation>总渲染时间</translation></message>
    <message><source>Split Render</source><translation>分块渲染</translation></message>
    <message><source>Split blocks %1, Overlap pixeds %2</source><translation>分块 %1，重叠像素 %2</translation></message>
    <message><source>Frame No.</source><translation>帧号</translation></message>
    <message><source>Queue Times</source><translation>排队次数</translation></message>
    <message><source>Frame Status</source><translation>帧状态</translation></message>
    <message><source>Render Time</source><translation>渲染时长</translation></message>
    <message><source>Waiting</source><translation>等待</translation></message>
    <message><source>Terminated</source><translation>终止</translation></message>
    <message><source>Skip Frame(s) failed!</source><translation>跳过帧失败！</translation></message>
    <message><source>Reset Frame(s) failed!</source><translation>重置帧失败！</translation></message>
    <message><source>Please select at least one item!</source><translation>请至少选择一项！</translation></message>
    <message><source>Waitting for settlement</source><translation>等待结算</translation></message>
    <message><source>Job %1</source><translation>作业 %1</translation></message>
    <message><source>Job %1: %2</source><translation>作业 %1：%2</translation></message>
    <message><source>Job %1 is no longer on the service.</source><translation>作业 %1 已不在服务上。</translation></message>
    <message><source>Analysis warning</source><translation>分析警告</translation></message>
    <message><source>Submitted</source><translation>已提交</translation></message>
    <message><source>%1 failed</source><translation>%1失败</translation></message>
    <message><source>Lacked of texture files, please add them to the path as follows.</source><translation>缺少贴图文件，请将其放到以下路径。</translation></message>
    <message><source>Submit</source><translation>提交</translation></message>
    <message><source>Retry uploading?Failed to upload files:</source><translation>重新上传？以下文件上传失败：</translation></message>
    <message><source>Continue next step? Below files are missing:%1</source><translation>继续下一步？以下文件缺失：%1</translation></message>
</context>
<context>
    <name>VNCheckAnalysisError</name>
    <message><source>Analysis warning</source><translation>分析警告</translation></message>
    <message><source>Cancel</source><translation>取消</translation></message>
    <message><source>Recheck</source><translation>重新检查</translation></message>
    <message><source>Submit</source><translation>提交</translation></message>
    <message><source>Lacked Files</source><translation>缺失文件</translation></message>
    <message><source>Layer Error</source><translation>层错误</translation></message>
    <message><source>No file(s) lacked, please submit!</source><translation>没有缺失文件，请提交！</translation></message>
    <message><source>Missing files, you can copy the link above and add the files to appropriate directory. You can finish submit after click 'Recheck'.</source><translation>文件缺失，您可以复制上面的路径并把文件放到相应目录，点击“重新检查”后即可完成提交。</translation></message>
    <message><source>Above is the wrong layer of scene, please modify the scene to ensure that the correct rendering.</source><translation>以上是场景中有误的层，请修改场景以确保正确渲染。</translation></message>
    <message><source>Tips: We will not take any responsibility for the issues caused by ignoring the warning shown above.</source><translation>提示：忽略以上警告所引起的问题，我们不承担任何责任。</translation></message>
</context>
<context>
    <name>QObject</name>
    <!-- Download views -->
    <message><source>Failed files:</source><translation>失败文件:</translation></message>
    <message><source>No Exist files:</source><translation>不存在的文件:</translation></message>
    <message><source>Bad files:</source><translation>坏图文件:</translation></message>
    <message><source>The checked items are already added to the download list</source><translation>选中的作业已加入下载列表</translation></message>
    <message><source>Job %1 has no output to download</source><translation>作业 %1 没有可下载的输出</translation></message>
    <message><source>Jobs %1 have no output to download</source><translation>作业 %1 没有可下载的输出</translation></message>
    <message><source>Job %1 could not be added to the download list: %2</source><translation>作业 %1 未能加入下载列表：%2</translation></message>
    <message><source>Job %1 is no longer on the service; its download task was left as it is.</source><translation>作业 %1 已不在服务上，其下载任务保持不变。</translation></message>
    <message><source>[%1] is not exist, please check again!</source><translation>[%1] 不存在，请重新检查！</translation></message>
    <message><source>Please input the task job number which you search for: </source><translation>请输入要查找的下载任务的作业号: </translation></message>
    <!-- Row menus -->
    <message><source>The row is no longer listed; nothing was done.</source><translation>该行已不在列表中，未执行任何操作。</translation></message>
    <message><source>No row is checked; nothing was done.</source><translation>没有勾选任何行，未执行任何操作。</translation></message>
    <message><source>Only waiting or running jobs can wait for parent jobs</source><translation>只有等待中或渲染中的作业才能设置父作业</translation></message>
    <message><source>Parent jobs of %1: check the jobs that must finish first</source><translation>%1 的父作业：请勾选必须先完成的作业</translation></message>
</context>
<context>
    <name>VNZqClientPrivate</name>
    <message><source>because of changing to compressed mode, non-compressed download tasks will be paused, if they are wanted to continue, please change to non-compressed mode</source><translation>由于切换到压缩下载模式，非压缩的下载任务将被暂停，如需继续，请切换回非压缩模式</translation></message>
</context>
<context>
    <name>VNUiLoader</name>
    <message><source>English</source><comment>this language's own name</comment><translation>中文</translation></message>
    <message><source>Language</source><translation>语言</translation></message>
</context>
<context>
    <name>QObject</name>
    <!-- Sign-in, settings, forms, submit and transfer messages -->
    <message><source>3DSMax Settings</source><translation>3DSMax 设置</translation></message>
    <message><source>3ds Max</source><translation>3ds Max</translation></message>
    <message><source>Add Camera</source><translation>添加相机</translation></message>
    <message><source>Add Monitor</source><translation>添加监控</translation></message>
    <message><source>Apply</source><translation>应用</translation></message>
    <message><source>Auto Update the ZA3_Dadudo</source><translation>自动更新客户端</translation></message>
    <message><source>Auto fail after analysis timeout</source><translation>分析超时后自动失败</translation></message>
    <message><source>Auto sign-in</source><translation>自动登录</translation></message>
    <message><source>Autostart with OS</source><translation>开机自动启动</translation></message>
    <message><source>Browse</source><translation>浏览</translation></message>
    <message><source>CPU Settings</source><translation>CPU 设置</translation></message>
    <message><source>Camera List</source><translation>相机列表</translation></message>
    <message><source>Cameras Settings</source><translation>相机设置</translation></message>
    <message><source>Choose software installation path</source><translation>选择软件安装路径</translation></message>
    <message><source>Compress download</source><translation>压缩下载</translation></message>
    <message><source>Compress scene</source><translation>压缩场景</translation></message>
    <message><source>Current version</source><translation>当前版本</translation></message>
    <message><source>Delete Camera</source><translation>删除相机</translation></message>
    <message><source>Delete Monitor</source><translation>删除监控</translation></message>
    <message><source>Do you want to quit and update to latest version %1?</source><translation>是否退出并更新到最新版本 %1？</translation></message>
    <message><source>Download Settings</source><translation>下载设置</translation></message>
    <message><source>Enable auto download</source><translation>启用自动下载</translation></message>
    <message><source>Enable auto login</source><translation>启用自动登录</translation></message>
    <message><source>Enable pre-render</source><translation>启用预渲染</translation></message>
    <message><source>Enable regional render</source><translation>启用分块渲染</translation></message>
    <message><source>Fair</source><translation>公平</translation></message>
    <message><source>Fixed</source><translation>固定</translation></message>
    <message><source>Forgot your password?</source><translation>忘记密码？</translation></message>
    <message><source>GPU Settings</source><translation>GPU 设置</translation></message>
    <message><source>General Settings</source><translation>常规设置</translation></message>
    <message><source>Graphics Count</source><translation>显卡数量</translation></message>
    <message><source>If you need to modify the parameter to Constant Speed Mode, please contact our technical support. Modify without permission may slow down the speed.</source><translation>如需将参数改为固定速度模式，请联系我们的技术支持。擅自修改可能会降低速度。</translation></message>
    <message><source>Installation Path</source><translation>安装路径</translation></message>
    <message><source>Latest version</source><translation>最新版本</translation></message>
    <message><source>Login failed</source><translation>登录失败</translation></message>
    <message><source>Max Speed</source><translation>最大速度</translation></message>
    <message><source>Maximum target speed: </source><translation>最大目标速度: </translation></message>
    <message><source>Maya</source><translation>Maya</translation></message>
    <message><source>Maya Settings</source><translation>Maya 设置</translation></message>
    <message><source>Minutes</source><translation>分钟</translation></message>
    <message><source>No available server: %1 names none (key &quot;servers&quot; of the group [vns.web])</source><translation>没有可用的服务器：%1 中没有列出任何服务器（[vns.web] 组的 &quot;servers&quot; 键）</translation></message>
    <message><source>The server %1 has no address: %2 has no key &quot;server&quot; in the group [vns.web.%1]</source><translation>服务器 %1 没有地址：%2 的 [vns.web.%1] 组中没有 &quot;server&quot; 键</translation></message>
    <message><source>Node pool</source><translation>节点池</translation></message>
    <message><source>Only the jobs completed after this option being choosed will be downloaded automatically</source><translation>只有勾选此项之后完成的作业才会自动下载</translation></message>
    <message><source>Password</source><translation>密码</translation></message>
    <message><source>Play Sound When Render Finished</source><translation>渲染完成时播放提示音</translation></message>
    <message><source>Please input valid username and password</source><translation>请输入有效的用户名和密码</translation></message>
    <message><source>Please select your default render first!</source><translation>请先选择默认渲染软件！</translation></message>
    <message><source>Please select your default render!Double click the blank area if system failed to locate the path automatically</source><translation>请选择默认渲染软件！如果系统未能自动找到路径，请双击空白处</translation></message>
    <message><source>Prompt When Render Finished</source><translation>渲染完成时提示</translation></message>
    <message><source>Re-analyze</source><translation>重新分析</translation></message>
    <message><source>Register</source><translation>注册</translation></message>
    <message><source>Remember me</source><translation>记住密码</translation></message>
    <message><source>Remember this option,don&apos;t prompt again.</source><translation>记住此选项，不再提示。</translation></message>
    <message><source>Render output</source><translation>渲染输出</translation></message>
    <message><source>Render timeout</source><translation>渲染超时</translation></message>
    <message><source>Scene path</source><translation>场景路径</translation></message>
    <message><source>Select Monitor path</source><translation>选择监控路径</translation></message>
    <message><source>Server</source><translation>服务器</translation></message>
    <message><source>Set the Render Parameter</source><translation>设置渲染参数</translation></message>
    <message><source>Settings</source><translation>设置</translation></message>
    <message><source>Sign In</source><translation>登录</translation></message>
    <message><source>Sign Out</source><translation>退出登录</translation></message>
    <message><source>Sign in</source><translation>登录</translation></message>
    <message><source>Stop submitting the project when analyzed errors in project</source><translation>分析出工程错误时停止提交</translation></message>
    <message><source>The updater could not be started: %1</source><translation>无法启动更新程序：%1</translation></message>
    <message><source>Tips: Please change the software version in Version setting if you want change the default software version.</source><translation>提示：如需更改默认软件版本，请在“版本设置”中修改。</translation></message>
    <message><source>Transfer Mode</source><translation>传输方式</translation></message>
    <message><source>Route</source><translation>线路</translation></message>
    <message><source>Transfer methods available: FTP and RUXO.  RUXO (Varnel Data Transfer) was a new transfer solution designed and created by Varnel Tech. Based on a large amount of test results, it has been proven that RUXO could increase 3-5 times of speed in some of Internet environments.</source><translation>可用的传输方式：FTP 和 RUXO。RUXO（Varnel Data Transfer）是 Varnel Tech 设计开发的新一代传输方案。大量测试结果表明，在部分网络环境下，RUXO 可将速度提高 3-5 倍。</translation></message>
    <message><source>Update</source><translation>更新</translation></message>
    <message><source>Upload Settings</source><translation>上传设置</translation></message>
    <message><source>Upload scene file only</source><translation>仅上传场景文件</translation></message>
    <message><source>Username</source><translation>用户名</translation></message>
    <message><source>When switching to other server,the jobs of this server will not display</source><translation>切换到其他服务器后，将不再显示本服务器的作业</translation></message>
    <message><source>minutes</source><translation>分钟</translation></message>
    <message><source>mobile</source><translation>移动</translation></message>
    <message><source>telecom</source><translation>电信</translation></message>
    <message><source>unicom</source><translation>联通</translation></message>
    <message><source>s1</source><translation>服务器 1</translation></message>
    <message><source>s3</source><translation>服务器 3</translation></message>
    <message><source>s5</source><translation>服务器 5</translation></message>
    <message><source>s7</source><translation>服务器 7</translation></message>
    <message><source>s9</source><translation>服务器 9</translation></message>
    <message><source>s10</source><translation>服务器 10</translation></message>
    <message><source>s11</source><translation>服务器 11</translation></message>
    <message><source>s12</source><translation>服务器 12</translation></message>
    <message><source>s101</source><translation>服务器 101</translation></message>
    <message><source>take effect after restart zan quill</source><translation>重启 Zanquill 后生效</translation></message>
    <message><source>Render Settings</source><translation>渲染设置</translation></message>
    <message><source>Version Setting</source><translation>版本设置</translation></message>
    <message><source>Transfer Settings</source><translation>传输设置</translation></message>
</context>
<context>
    <name>QFtp</name>
    <message><source>%1 of %2 bytes were sent</source><translation>只发送了 %2 字节中的 %1 字节</translation></message>
    <message><source>A reply from the server is longer than %1 bytes</source><translation>服务器的回复超过 %1 字节</translation></message>
    <message><source>A reply line from the server is longer than %1 bytes</source><translation>服务器的回复行超过 %1 字节</translation></message>
    <message><source>Cannot listen for the data connection</source><translation>无法监听数据连接</translation></message>
    <message><source>Cannot open the local file: %1</source><translation>无法打开本地文件：%1</translation></message>
    <message><source>Cannot read the local file from its start</source><translation>无法从头读取本地文件</translation></message>
    <message><source>Changing directory failed:
%1</source><translation>切换目录失败：
%1</translation></message>
    <message><source>Connected to host %1</source><translation>已连接到主机 %1</translation></message>
    <message><source>Connecting to host failed:
%1</source><translation>连接主机失败：
%1</translation></message>
    <message><source>Connection closed</source><translation>连接已关闭</translation></message>
    <message><source>Connection refused for data connection</source><translation>数据连接被拒绝</translation></message>
    <message><source>Connection refused to host %1</source><translation>主机 %1 拒绝连接</translation></message>
    <message><source>Connection timed out to host %1</source><translation>连接主机 %1 超时</translation></message>
    <message><source>Creating directory failed:
%1</source><translation>创建目录失败：
%1</translation></message>
    <message><source>Downloading file failed:
%1</source><translation>下载文件失败：
%1</translation></message>
    <message><source>Host %1 not found</source><translation>找不到主机 %1</translation></message>
    <message><source>Invalid argument: a line break or NUL character cannot be sent in an FTP command</source><translation>参数无效：FTP 命令中不能含有换行符或 NUL 字符</translation></message>
    <message><source>Listing directory failed:
%1</source><translation>列出目录失败：
%1</translation></message>
    <message><source>Login failed:
%1</source><translation>登录失败：
%1</translation></message>
    <message><source>Malformed reply from the server: %1</source><translation>服务器的回复格式有误：%1</translation></message>
    <message><source>Negative file size from the server: %1</source><translation>服务器返回的文件大小为负数：%1</translation></message>
    <message><source>No answer from the server within %1 ms</source><translation>服务器在 %1 毫秒内没有应答</translation></message>
    <message><source>No device to download into</source><translation>没有保存下载内容的目标</translation></message>
    <message><source>No device to upload from</source><translation>没有要上传的来源</translation></message>
    <message><source>Not connected</source><translation>未连接</translation></message>
    <message><source>Passive-mode reply to %1: %2</source><translation>%1 的被动模式回复：%2</translation></message>
    <message><source>Proxy set to %1:%2</source><translation>代理已设为 %1:%2</translation></message>
    <message><source>Removing directory failed:
%1</source><translation>删除目录失败：
%1</translation></message>
    <message><source>Removing file failed:
%1</source><translation>删除文件失败：
%1</translation></message>
    <message><source>The local file has %1 bytes, the server announced %2</source><translation>本地文件为 %1 字节，服务器给出的是 %2</translation></message>
    <message><source>The local file is larger than the remote file and cannot be truncated</source><translation>本地文件比远程文件大，且无法截断</translation></message>
    <message><source>The server&apos;s reply did not end within %1 ms</source><translation>服务器的回复未在 %1 毫秒内结束</translation></message>
    <message><source>Transfer mode set</source><translation>已设置传输模式</translation></message>
    <message><source>Unknown error</source><translation>未知错误</translation></message>
    <message><source>Unusable file size from the server: %1</source><translation>服务器返回的文件大小不可用：%1</translation></message>
    <message><source>Unusable passive-mode reply: %1</source><translation>被动模式回复不可用：%1</translation></message>
    <message><source>Uploading file failed:
%1</source><translation>上传文件失败：
%1</translation></message>
</context>
<context>
    <name>QFtpDTP</name>
    <message><source>Writing the local file failed: %1</source><translation>写入本地文件失败：%1</translation></message>
</context>
<context>
    <name>VNAnalysisErrorForm</name>
    <message><source>Analysis warning</source><translation>分析警告</translation></message>
    <message><source>Lacked Files</source><translation>缺失文件</translation></message>
    <message><source>Layer Error</source><translation>层错误</translation></message>
</context>
<context>
    <name>VNAnalysisListenner</name>
    <message><source>unknow scene type: %1</source><translation>未知的场景类型：%1</translation></message>
</context>
<context>
    <name>VNAuthClientForm</name>
    <message><source>&lt;b&gt;Render Farm&lt;/b&gt;</source><translation>&lt;b&gt;渲染农场&lt;/b&gt;</translation></message>
</context>
<context>
    <name>VNConfiguration</name>
    <message><source>Select directory</source><translation>选择目录</translation></message>
</context>
<context>
    <name>VNConfigurationForm</name>
    <message><source>3DSMax Settings</source><translation>3DSMax 设置</translation></message>
    <message><source>General Settings</source><translation>常规设置</translation></message>
    <message><source>Maya Settings</source><translation>Maya 设置</translation></message>
    <message><source>Settings</source><translation>设置</translation></message>
</context>
<context>
    <name>VNDefaultRenderForm</name>
    <message><source>Default render</source><translation>默认渲染软件</translation></message>
</context>
<context>
    <name>VNDownloadMgr</name>
    <message><source>the download list is not ready yet</source><translation>下载列表尚未就绪</translation></message>
    <message><source>Connecting</source><translation>正在连接</translation></message>
</context>
<context>
    <name>VNDownloadTasks</name>
    <message><source>the service&apos;s answer could not be read</source><translation>无法读取服务的回复</translation></message>
    <message><source>%1; it is asked for again in the background</source><translation>%1；后台将再次请求</translation></message>
    <message><source>the service answered %1</source><translation>服务返回 %1</translation></message>
    <message><source>the connection to the service failed</source><translation>与服务的连接失败</translation></message>
    <message><source>the job is no longer on the service</source><translation>该作业已不在服务上</translation></message>
    <message><source>the service named no archive of the job</source><translation>服务未给出该作业的压缩包</translation></message>
    <message><source>the service packed no archive of the job</source><translation>服务未打包该作业的压缩包</translation></message>
</context>
<context>
    <name>VNInputDialogForm</name>
    <message><source>Cancel</source><translation>取消</translation></message>
    <message><source>Group name</source><translation>分组名称</translation></message>
    <message><source>Ok</source><translation>确定</translation></message>
    <message><source>Please input group name</source><translation>请输入分组名称</translation></message>
</context>
<context>
    <name>VNJobPriorityForm</name>
    <message><source>Close</source><translation>关闭</translation></message>
    <message><source>Job Name</source><translation>作业名称</translation></message>
    <message><source>Job Priority</source><translation>作业优先级</translation></message>
    <message><source>Job Type</source><translation>作业类型</translation></message>
    <message><source>Ok</source><translation>确定</translation></message>
</context>
<context>
    <name>VNMaya</name>
    <message><source>Start maya process failed</source><translation>启动 Maya 进程失败</translation></message>
    <message><source>analysis failed</source><translation>分析失败</translation></message>
    <message><source>analysis timeout</source><translation>分析超时</translation></message>
</context>
<context>
    <name>VNMessagebox</name>
    <message><source>Information</source><translation>提示</translation></message>
    <message><source>Warning</source><translation>警告</translation></message>
</context>
<context>
    <name>VNMessageboxForm</name>
    <message><source>Cancel</source><translation>取消</translation></message>
    <message><source>OK</source><translation>确定</translation></message>
    <message><source>Warning</source><translation>警告</translation></message>
</context>
<context>
    <name>VNRenderCore</name>
    <message><source>Module %1 is invalid</source><translation>模块 %1 无效</translation></message>
    <message><source>[%1] Module %2 is invalid</source><translation>[%1] 模块 %2 无效</translation></message>
</context>
<context>
    <name>VNSearchDownloadForm</name>
    <message><source>Cancel</source><translation>取消</translation></message>
    <message><source>Job Id</source><translation>作业号</translation></message>
    <message><source>Please input the task job number which you search for: </source><translation>请输入要查找的下载任务的作业号: </translation></message>
    <message><source>Search</source><translation>搜索</translation></message>
</context>
<context>
    <name>VNSearchForm</name>
    <message><source>End Time</source><translation>结束时间</translation></message>
    <message><source>Job Id</source><translation>作业号</translation></message>
    <message><source>Name</source><translation>名称</translation></message>
    <message><source>Project Name</source><translation>项目名称</translation></message>
    <message><source>Project Type</source><translation>项目类型</translation></message>
    <message><source>Reset</source><translation>重置</translation></message>
    <message><source>Search</source><translation>搜索</translation></message>
    <message><source>Software Version</source><translation>软件版本</translation></message>
    <message><source>Start Time</source><translation>开始时间</translation></message>
    <message><source>Status</source><translation>状态</translation></message>
</context>
<context>
    <name>VNSetArgumentForm</name>
    <message><source>CPU</source><translation>CPU</translation></message>
    <message><source>Cameras</source><translation>相机</translation></message>
    <message><source>Card number</source><translation>显卡数量</translation></message>
    <message><source>Customize</source><translation>自定义</translation></message>
    <message><source>Frame range</source><translation>帧范围</translation></message>
    <message><source>GPU</source><translation>GPU</translation></message>
    <message><source>Image size</source><translation>图像尺寸</translation></message>
    <message><source>Layers</source><translation>渲染层</translation></message>
    <message><source>Ok</source><translation>确定</translation></message>
    <message><source>Output format</source><translation>输出格式</translation></message>
    <message><source>Pre-render</source><translation>预渲染</translation></message>
    <message><source>Render arguments</source><translation>渲染参数</translation></message>
    <message><source>frames/task</source><translation>帧/任务</translation></message>
</context>
<context>
    <name>VNSetParentForm</name>
    <message><source>Close</source><translation>关闭</translation></message>
    <message><source>Cost</source><translation>费用</translation></message>
    <message><source>Job Id</source><translation>作业号</translation></message>
    <message><source>Name</source><translation>名称</translation></message>
    <message><source>Ok</source><translation>确定</translation></message>
    <message><source>Progress</source><translation>进度</translation></message>
    <message><source>Set parent</source><translation>设置父作业</translation></message>
    <message><source>Start Time</source><translation>开始时间</translation></message>
    <message><source>Status</source><translation>状态</translation></message>
</context>
<context>
    <name>VNSubmit</name>
    <message><source>%1 and %2 would both be uploaded to %3</source><translation>%1 和 %2 会被上传到同一位置 %3</translation></message>
    <message><source>%1 was not submitted: no image size above 0 for %2</source><translation>%1 未提交：%2 没有大于 0 的图像尺寸</translation></message>
    <message><source>%1 ... and %2 more</source><translation>%1 等，另有 %2 个</translation></message>
    <message><source>Arrearage</source><translation>欠费</translation></message>
    <message><source>Can&apos;t render GPU file!</source><translation>无法渲染 GPU 文件！</translation></message>
    <message><source>Cannot read %1: the file is gone or unreadable</source><translation>无法读取 %1：文件已不存在或不可读</translation></message>
    <message><source>Compress error</source><translation>压缩出错</translation></message>
    <message><source>Compress error: %1</source><translation>压缩出错：%1</translation></message>
    <message><source>Connecting</source><translation>正在连接</translation></message>
    <message><source>Decompress failed</source><translation>解压失败</translation></message>
    <message><source>Exceeds the maximum number of jobs</source><translation>超过最大作业数</translation></message>
    <message><source>Invalid scene file</source><translation>无效的场景文件</translation></message>
    <message><source>No any valid files</source><translation>没有任何有效文件</translation></message>
    <message><source>No file transfer service</source><translation>没有文件传输服务</translation></message>
    <message><source>No files to be uploaded!</source><translation>没有要上传的文件！</translation></message>
    <message><source>No renderable layers</source><translation>没有可渲染的层</translation></message>
    <message><source>No suitable software for analyzing this file</source><translation>没有适合分析此文件的软件</translation></message>
    <message><source>Other scene is being analyzed</source><translation>正在分析其他场景</translation></message>
    <message><source>Parse analysis result error</source><translation>解析分析结果出错</translation></message>
    <message><source>Scene file does not exist</source><translation>场景文件不存在</translation></message>
    <message><source>Submit failed!</source><translation>提交失败！</translation></message>
    <message><source>The scene path leads above its drive or share</source><translation>场景路径超出了所在的驱动器或共享目录</translation></message>
    <message><source>This scene has errors!</source><translation>该场景有错误！</translation></message>
    <message><source>Unknow scene type</source><translation>未知的场景类型</translation></message>
    <message><source>Upload of %1 failed: %2</source><translation>上传 %1 失败：%2</translation></message>
    <message><source>Waiting for the service to confirm the submission</source><translation>正在等待服务器确认提交</translation></message>
    <message><source>Waiting for the service to confirm the submission; its job list cannot be read now</source><translation>正在等待服务器确认提交；暂时无法读取作业列表</translation></message>
    <message><source>Waiting for the service&apos;s job list</source><translation>正在等待服务器的作业列表</translation></message>
    <message><source>camera %1</source><translation>相机 %1</translation></message>
    <message><source>layer %1</source><translation>渲染层 %1</translation></message>
    <message><source>File not found: %1</source><translation>找不到文件：%1</translation></message>
    <message><source>Its submission record is damaged, so whether the service made its jobs cannot be told; &quot;Continue submit&quot; sends it and then names the jobs of this scene already on the service, so that you can delete a twin in My Render</source><translation>它的提交记录已损坏，无法判断服务器是否已生成它的作业；“继续提交”会发送它，随后列出服务器上此场景已有的作业，以便您在“我的渲染”中删除重复的作业</translation></message>
    <message><source>Submit failed! The service did not confirm the %1 submission: no job of it was found within %2. &quot;Continue submit&quot; searches once more and sends it again only if none is found</source><translation>提交失败！服务器没有确认 %1 提交：%2内没有找到它的作业。“继续提交”会再查找一次，仅在仍未找到时才重新发送</translation></message>
    <message><source>Submit failed! The service did not confirm the %1 submission, and the details of job %2 on the service, which may be its job, could not be read within %3. &quot;Continue submit&quot; looks again and sends it again only if no job of it is found; or delete the row</source><translation>提交失败！服务器没有确认 %1 提交，服务器上作业 %2 的详细信息在%3内无法读取，它可能就是此提交的作业。“继续提交”会再查找一次，仅在找不到它的作业时才重新发送；也可以删除此行</translation></message>
    <message numerus="yes"><source>%n minute(s)</source><translation><numerusform>%n 分钟</numerusform></translation></message>
    <message><source>Not sent: the %1 submission was still waiting to leave the client at the sign-out or the quit, and nothing of it reached the service. Choose &quot;Continue submit&quot; to send it, or delete the row</source><translation>未发送：注销或退出时，%1 提交仍在客户端等待发出，服务器没有收到它的任何内容。请选择“继续提交”发送它，或删除此行</translation></message>
    <message><source>Submit failed! The service&apos;s job list could not be read, so nothing was sent. Choose &quot;Continue submit&quot; to try again, or delete the row</source><translation>提交失败！无法读取服务器的作业列表，因此没有发送任何内容。请选择“继续提交”重试，或删除此行</translation></message>
    <message><source>Submit failed! The details of job %1 on the service could not be read, and it may be this scene&apos;s, so nothing was sent. Choose &quot;Continue submit&quot; to look again, or delete the row</source><translation>提交失败！无法读取服务器上作业 %1 的详细信息，它可能就是此场景的作业，因此没有发送任何内容。请选择“继续提交”再次查找，或删除此行</translation></message>
    <message><source>The users file %1 cannot be written, so nothing is sent; free space on its disk or make the file writable, and the client sends on by itself</source><translation>无法写入用户文件 %1，因此不会发送任何内容；请释放它所在磁盘的空间或让该文件可写，客户端会自动继续发送</translation></message>
    <message><source>Awaiting confirmation</source><translation>等待确认</translation></message>
    <message><source>Scene file gone</source><translation>场景文件已不在</translation></message>
    <message><source>The service made %1 %2 jobs of this scene: %3; all of them are watched for download. Choose &quot;Continue submit&quot; or delete the row to close it</source><translation>服务器为此场景生成了 %1 个 %2 作业：%3；它们都会被监视以便下载。选择“继续提交”或删除此行即可关闭此提示</translation></message>
    <message><source>Sent as job %1. The service already held jobs of this scene: %2; if one of them is an earlier submission of it, delete the twin in My Render. Choose &quot;Continue submit&quot; or delete the row to close it</source><translation>已作为作业 %1 发送。服务器上已有此场景的作业：%2；如果其中有它先前的提交，请在“我的渲染”中删除重复的作业。选择“继续提交”或删除此行即可关闭此提示</translation></message>
    <message><source>Its index file was taken over from a client that went silent. The service already held job %1 of this scene, which fits it: it is taken as this submission and watched for download, and nothing was sent. Choose &quot;Continue submit&quot; to send it anew, or delete the row to keep job %1</source><translation>它的索引文件是从一个已失去响应的客户端接手的。服务器上已有此场景的作业 %1，且与之相符：它被当作这次提交并会被监视以便下载，没有发送任何内容。选择“继续提交”可重新发送，或删除此行以保留作业 %1</translation></message>
    <message><source>Job %1 was made for the submission of this scene sent %2, which asked for what this one asks, of the same files: it is taken as this submission and watched for download, and nothing was sent. Choose &quot;Continue submit&quot; to send it anew, or delete the row to keep job %1</source><translation>作业 %1 是为此场景 %2 发送的那次提交所建，所要求的与这次相同、文件也未改动：它被当作这次提交并会被监视以便下载，没有发送任何内容。选择“继续提交”可重新发送，或删除此行以保留作业 %1</translation></message>
    <message><source>Sent as job %1. Job %2 was made for the earlier submission of this scene (frames %3); delete it in My Render if it is not wanted. Choose &quot;Continue submit&quot; or delete the row to close it</source><translation>已作为作业 %1 发送。作业 %2 是为此场景之前的提交所建（帧 %3）；如不需要，请在“我的渲染”中删除它。选择“继续提交”或删除此行即可关闭此提示</translation></message>
    <message><source>File not found: %1. Put the file back and choose &quot;Continue submit&quot;, or delete the row</source><translation>找不到文件：%1。请把文件放回原处后选择“继续提交”，或删除此行</translation></message>
    <message><source>Waiting for the service to confirm the submission; the scene file is gone: %1</source><translation>正在等待服务器确认提交；场景文件已不在：%1</translation></message>
    <message><source>Checking the service&apos;s jobs before sending</source><translation>发送前正在核对服务器上的作业</translation></message>
    <message><source>Checking jobs</source><translation>核对作业中</translation></message>
    <message><source>Awaiting the job list</source><translation>等待作业列表</translation></message>
    <message><source>Record not saved</source><translation>记录未保存</translation></message>
    <message><source>Waiting for the service&apos;s job list</source><translation>正在等待服务器的作业列表</translation></message>
    <message><source>Waiting for the service to confirm the submission; the details of job %1 cannot be read now</source><translation>正在等待服务器确认提交；暂时无法读取作业 %1 的详情</translation></message>
</context>
<context>
    <name>VNConfigCheck</name>
    <message><source>is missing</source><translation>不存在</translation></message>
    <message><source>is a folder, not a file</source><translation>是一个文件夹，不是文件</translation></message>
    <message><source>is not a regular file</source><translation>不是普通文件</translation></message>
    <message><source>cannot be read (%1)</source><translation>无法读取（%1）</translation></message>
    <message><source>is empty</source><translation>是空的</translation></message>
    <message><source>holds bytes that are not text: it was not written to the end</source><translation>含有不是文本的字节：它没有被完整写入</translation></message>
    <message><source>The configuration file %1 %2.

The client cannot start without it. Reinstall the client, or put a working copy of this file in its place.</source><translation>配置文件 %1 %2。

没有它客户端无法启动。请重新安装客户端，或把此文件的一个可用副本放回原处。</translation></message>
    <message><source>The client cannot start</source><translation>客户端无法启动</translation></message>
</context>
</TS>
