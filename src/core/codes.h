#pragma once
// Every numbered code a run can end with, named once. The numbers are the process exit codes
// before the legacy mapping; a step that fails gives its code and its message, written where
// the failure is found, up to the exit path (app/exit_path.h). The exit path reads
// properties.json once more and ends with 302 instead of any code when it cannot, then
// applies the legacy mapping unless "LegacyErrorCodes" is off; an informational 5 ends the
// process with status 0 (app/run_end.h). Every layer may use this header.

namespace zentup {

// Results.
inline constexpr int kCodeSuccess = 0;             // a query, a reset, a run without arguments
inline constexpr int kCodeFailure = 1;             // the start-up check failed; revisions not comparable ("Unknown")
inline constexpr int kCodeRevisionUnchanged = 2;   // update done, firmware revision unchanged
inline constexpr int kCodeRevisionHigher = 3;      // update done, revision higher; also: model does not match -F
inline constexpr int kCodeRevisionLower = 4;       // update done, revision lower
inline constexpr int kCodeInformational = 5;       // --help, -N, -M done (status 0)

// Failures of the run (legacy mapping: 1).
inline constexpr int kCodeUnknownProfile = 101;
inline constexpr int kCodeNoDevice = 102;              // no device could be built from the profile
inline constexpr int kCodePayloadTypeRefused = 103;    // the payload's type does not suit the link kind
inline constexpr int kCodeQueryFailed = 104;           // the IHS query before the update
inline constexpr int kCodeQueryAfterFailed = 105;      // the IHS query after the update
inline constexpr int kCodeModelNotTheSelected = 106;   // -r: the device's model is not the -F name
inline constexpr int kCodeNoSoftwareId = 107;
inline constexpr int kCodeUnknownSoftwareId = 108;
inline constexpr int kCodeNoRevision = 109;            // no firmware revision in the IHS data
inline constexpr int kCodeNoApplicationId = 110;       // no application ROM file ID in the IHS data
inline constexpr int kCodeRevisionNotANumber = 111;    // -e or the device's revision
inline constexpr int kCodeSameRevision = 112;          // -e equals the device's revision
inline constexpr int kCodeOlderRevision = 113;         // -e is older than the device's revision
inline constexpr int kCodePayloadIncompatible = 114;   // product id or model-SoftwareID pairing
inline constexpr int kCodePayloadNotLoaded = 115;
inline constexpr int kCodeEnableFailed = 117;          // -E
inline constexpr int kCodeLogNotOpened = 118;
inline constexpr int kCodeProfileListFailed = 119;     // -N
inline constexpr int kCodeModelListFailed = 120;       // -M
inline constexpr int kCodeUnknownModelName = 121;      // -r -F
inline constexpr int kCodeUpdateFailed = 122;          // a transfer failed
inline constexpr int kCodeMalformedData = 123;         // the device refused the data
inline constexpr int kCodeWriteFailed = 124;           // nothing could be written
inline constexpr int kCodeInstallFailed = 125;         // the device reported a failed installation
inline constexpr int kCodeStartFailed = 126;           // the update could not start
inline constexpr int kCodeBeginOrResetFailed = 128;    // USB-OEM begin unanswered, or reset failed
inline constexpr int kCodeImproperDevice = 129;        // device kind not in 1..6
inline constexpr int kCodeOpenFailed = 130;            // port or HID interface not opened
inline constexpr int kCodeCommState = 131;             // serial settings not applied
inline constexpr int kCodeCommTimeouts = 132;          // serial time-outs not applied
inline constexpr int kCodeResponseEmpty = 133;         // a ServicePort exchange got no answer
inline constexpr int kCodeS37BulkUnsupported = 134;    // bulk S-records refused: go line by line (never an exit code)
inline constexpr int kCodeCancelled = 135;             // the run was cancelled (a signal, Ctrl-C)
inline constexpr int kCodeDeviceBusy = 136;            // another run or program holds the device
// 137 and 139 are what shells show for a death by SIGKILL and SIGSEGV; 138 and 140 stand for the
// rare SIGUSR1 and SIGUSR2.
inline constexpr int kCodePayloadSignatureRefused = 138;  // the payload's signature is missing or does not verify
inline constexpr int kCodeWrongDeviceAfterUpdate = 140;   // another device answered after the restart

// Failures of the command line and the configuration (legacy mapping: 6).
inline constexpr int kCodeInvalidCommandLine = 301;
inline constexpr int kCodeConfigurationUnreadable = 302;  // properties.json, modswid.json, prf_parser.json
inline constexpr int kCodeMigrationFailed = 303;

}  // namespace zentup
