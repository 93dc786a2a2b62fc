#pragma once

// What the web service's replies mean to the client: the nRet of every
// response signal, the job and frame states, and the keys of the records that
// receivers read out of the reply maps. A key that is absent reads as empty,
// 0 or false; receivers test nRet against API_RET_SUCCESS and nothing else.

// nRet of a response signal; any other value is the service's own "ret"
// (0 when the reply had none).
enum API_RET_CODE {
  API_RET_SUCCESS = 200,        // the service's "ret" was 200
  API_RET_NOT_FOUND = 404,      // the service's "ret": it does not know the job (or group) asked about
  API_RET_TOO_LARGE = 413,      // the body grew beyond the request's "maxbytes", or its command's bound, and was not read
  API_RET_BAD_BODY = 512,       // the body was neither a JSON object nor an array
  API_RET_NETWORK_ERROR = 1024  // the network layer failed, HTTP error statuses included
};

// "job_status" of a job-list entry and "data"."jobStatus" of a job-info reply.
// There is no 3. Values outside the table are passed on unchanged.
enum JOB_STATUS {
  JS_WAITING = 0,
  JS_RUNNING = 1,
  JS_PAUSE = 2,
  JS_FINISHED = 4,
  JS_DELETED = 5,
  JS_WAIT_FORMAL = 6,
  JS_FAILED = 7,
  JS_ARREARS = 8,
  JS_PAUSE_ARREARS = 9,
  JS_TIMEOUT = 10
};

// "frame_status" of a frame-list entry.
enum FRAME_STATUS {
  FS_WAITING = 0,
  FS_RUNNING = 1,
  FS_FINISHED = 2,
  FS_FAILED = 3,
  FS_TERMINATED = 4,
  FS_SKIPPED = 5
};

// Record keys, by reply. JSON types in the comments: string, int, int64,
// number (floating point), bool, object, array.
namespace VNWebApi {

// Every map: the reply object's members, plus these three taken from the
// request (strings, empty when the request had none), replacing members of
// the same name. Failure maps (512, 1024) hold "msg", "ret", "cmd" and these.
// A request that carries a "serial" gets it back the same way: the caller
// matches the reply to its newest request of a kind by it.
constexpr char RET[] = "ret";
constexpr char MSG[] = "msg";
constexpr char CMD[] = "cmd";
constexpr char DATA[] = "data";
constexpr char IDENTIFIER[] = "identifier";
constexpr char JOB_ID[] = "jobId";
constexpr char DOWNLOAD_FLAG[] = "downloadflag";
constexpr char SERIAL[] = "serial";

// Request keys every caller adds after sign-in.
constexpr char USERNAME[] = "username";
constexpr char TOKEN[] = "token";

namespace SignInData {             // "signin"
constexpr char TOKEN[] = "token";       // data: string, sent as "token" from then on
constexpr char USERNAME[] = "username"; // data: string, the account as the service knows it
constexpr char ROOT[] = "root";         // data: string, root on the Aspera server
// Added by the client at the top level: the password and login name given to
// SignIn, and "username" = data.username or the login name when that is empty.
constexpr char PASSWORD[] = "password";
constexpr char LOGIN_NAME[] = "loginname";
} // namespace SignInData

namespace UserInfoData {           // "userinfo": data.userInfo, data.notice
constexpr char USER_INFO[] = "userInfo";
constexpr char NOTICE[] = "notice";
constexpr char IS_BIND_TO_XEB[] = "isBindToXeb";           // bool
constexpr char USERNAME[] = "username";                    // string
constexpr char USER_RMB_BALANCE[] = "user_rmb_balance";    // string
constexpr char USER_XEB_BALANCE[] = "user_xeb_balance";    // string
constexpr char USER_BALANCE[] = "user_balance";            // number
constexpr char BALANCE_ENOUGH[] = "balance_enough";        // bool
constexpr char STUDIO[] = "studio";                        // string
constexpr char NEWS_ID[] = "news_id";                      // string
constexpr char NEWS_TITLE[] = "news_title";                // string
constexpr char NEWS_CONTENT[] = "news_content";            // string
} // namespace UserInfoData

namespace JobOpData {              // "recoverjob", "restartjob", "fullrender"
constexpr char NOT_ALLOWED_JOBS[] = "notAllowedJobs";  // data: array; non-empty: refused, account overdue
} // namespace JobOpData

namespace JobListData {            // "joblist": data.list of entries, data.total
constexpr char LIST[] = "list";
constexpr char TOTAL[] = "total";                              // int
constexpr char JOB_INCREASEMENT[] = "job_increasement";        // string
constexpr char JOB_ID[] = "job_id";                            // string
constexpr char JOB_TYPE[] = "job_type";                        // string
constexpr char JOB_NAME[] = "job_name";                        // string
constexpr char JOB_SUBMIT_TIME[] = "job_submit_time";          // string
constexpr char JOB_PROGRESS[] = "job_progress";                // int
constexpr char JOB_FRAME_ASSIGNED[] = "job_frame_assigned";    // int
constexpr char JOB_FRAME_FINISHED[] = "job_frame_finished";    // int
constexpr char JOB_FRAME_FAILED[] = "job_frame_failed";        // int
constexpr char JOB_FRAME_LEFT[] = "job_frame_left";            // int
constexpr char JOB_STATUS[] = "job_status";                    // int, JOB_STATUS
constexpr char IS_TIMEOUT[] = "is_timeout";                    // bool
constexpr char JOB_PRIORITY[] = "job_priority";                // int
constexpr char JOB_COST[] = "job_cost";                        // string
constexpr char JOB_COST_UNIT[] = "job_cost_unit";              // string
} // namespace JobListData

namespace JobInfoData {            // "jobinfo": data.jobDatas, data.jobStatus, data.maxDatas
constexpr char JOB_DATAS[] = "jobDatas";    // object: strings but preRender, splitRender (bool),
                                            // splitPixel, splitBlock (int)
constexpr char JOB_STATUS[] = "jobStatus";  // int, JOB_STATUS
constexpr char MAX_DATAS[] = "maxDatas";    // object
} // namespace JobInfoData

namespace FrameListData {          // "frames": data.list of entries, data.total
constexpr char LIST[] = "list";
constexpr char TOTAL[] = "total";
constexpr char FRAME_SEQID[] = "frame_seqid";            // string
constexpr char FRAME_ID[] = "frame_id";                  // string
constexpr char FRAME_REQUEUE[] = "frame_requeue";        // string
constexpr char FRAME_STATUS[] = "frame_status";          // int, FRAME_STATUS
constexpr char FRAME_START_TIME[] = "frame_start_time";  // int, seconds since 1970 UTC; < 1: not yet
constexpr char FRAME_END_TIME[] = "frame_end_time";      // int, likewise
constexpr char TOTAL_TIME_STR[] = "total_time_str";      // string
constexpr char TOTAL_TIME[] = "total_time";              // int
constexpr char PRICE[] = "price";                        // string
constexpr char FRAME_COST_UNIT[] = "frame_cost_unit";    // string
} // namespace FrameListData

namespace SubmitSceneData {        // "submitscene"
constexpr char IS_ENOUGH[] = "isEnough";  // data: bool, false: balance too low
constexpr char IS_BEYOND[] = "isBeyond";  // data: bool, true: too many jobs
constexpr char JOB[] = "job";             // data: array of strings, the new job ids
} // namespace SubmitSceneData

namespace FileCheckData {          // "filecheck": data, an array or an object of entries
constexpr char PATH[] = "path";    // string
constexpr char CHECK[] = "check";  // bool, true: the service holds the file
} // namespace FileCheckData

namespace ProjectListData {        // "projectlist": data, array
constexpr char PROJECT_POOL[] = "project_pool";  // string
constexpr char PROJECT_NAME[] = "project_name";  // string
} // namespace ProjectListData

namespace PoolListData {           // "poolid": data, array
constexpr char POOL_TYPE[] = "pool_type";  // int
constexpr char POOL_ID[] = "pool_id";      // string
constexpr char POOL_NAME[] = "pool_name";  // string
} // namespace PoolListData

namespace GroupData {              // "addgroup", "delgroup": data object; "getgroups": data array
constexpr char TAG_ID[] = "tag_id";      // string
constexpr char TAG_NAME[] = "tag_name";  // string
} // namespace GroupData

namespace AuthKeyData {            // "getauthkey"
constexpr char KEY[] = "key";      // data: string
} // namespace AuthKeyData

namespace QuillnestLoginData {     // "signinquillnest", top level
constexpr char ACCESS_ID[] = "access_id";        // string
constexpr char ACCESS_TOKEN[] = "access_token";  // string; empty: sign-in failed
} // namespace QuillnestLoginData

namespace RootPathData {           // "rootpath", top level
constexpr char PATH[] = "path";    // string
} // namespace RootPathData

namespace SubCenterEntry {         // one element of the "subcenterlist" array
constexpr char ID[] = "id";                // number or string; belongs to server "s<id>"
constexpr char QNS[] = "qns";              // string, storage base of the sub-center
constexpr char UDT_SERVER[] = "udtServer"; // array of objects; the first one counts
constexpr char IP[] = "ip";                // string
constexpr char PORT[] = "port";            // number or string
} // namespace SubCenterEntry

namespace LatestVersionData {      // "getlatestversion", top level
constexpr char VER[] = "ver";      // string
} // namespace LatestVersionData

namespace RenderOutputData {       // "getrenderoutput": data object
constexpr char FILES[] = "files";          // array of {file string, status int, isNormal int}
constexpr char JOB_NAME[] = "jobName";     // string
constexpr char JOB_NUMBER[] = "jobNumber"; // string
constexpr char START_TIME[] = "startTime"; // string
constexpr char OUTPUT[] = "output";        // string
constexpr char TOTAL[] = "total";          // int
constexpr char FILE[] = "file";
constexpr char STATUS[] = "status";
constexpr char IS_NORMAL[] = "isNormal";
} // namespace RenderOutputData

namespace ZipOutputData {          // "getcompressrenderoutput": data object of {id, status, path}
constexpr char ID[] = "id";          // string, the archive request id
constexpr char STATUS[] = "status";  // int
constexpr char PATH[] = "path";      // string
} // namespace ZipOutputData

namespace ZipOutputListData {      // "getcompressrenderoutputlist": data object of {status, record}
constexpr char STATUS[] = "status";  // int: 1 being made, 2 finished, 3 failed
constexpr char RECORD[] = "record";  // string
} // namespace ZipOutputListData

namespace TransferTypesData {      // "allowedtransfertype": data object keyed by type
constexpr char RUXO[] = "TRANSMISSION_TYPE_RUXO";
constexpr char ASPERA[] = "TRANSMISSION_TYPE_ASPERA";
constexpr char MAX_UPLOAD_SPEED[] = "max_upload_speed";      // int
constexpr char MAX_DOWNLOAD_SPEED[] = "max_download_speed";  // int
} // namespace TransferTypesData

namespace MultiJobInfoData {       // "getmultijobinfo": data.jobs (job-list subsets), data.restartJobs
constexpr char JOBS[] = "jobs";
constexpr char RESTART_JOBS[] = "restartJobs";
constexpr char JOB_ID[] = "job_id";              // string
constexpr char RESTART_TIME[] = "restart_time";  // int64
} // namespace MultiJobInfoData

namespace DecompressData {         // "decompress": data {id, status}; "decompressstatus": data keyed by id
constexpr char ID[] = "id";          // string, the unpack task id
constexpr char STATUS[] = "status";  // int: 2 done, 3 failed, else still running
} // namespace DecompressData

namespace AsperaInfoData {         // "asperainfo": data object
constexpr char ASPERA_USER[] = "aspera_user";      // string
constexpr char ASPERA_SECRET[] = "aspera_secret";  // string, the password in scrambled form
} // namespace AsperaInfoData

} // namespace VNWebApi
