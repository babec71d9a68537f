#pragma once
// The time-outs and limits of the transfers, read once per step from the run's properties, quietly (a missing key takes its default without a message). Fixed and
// floored waits go through the developer time scale ("dev.time_scale_percent"), so that
// with the default they are exactly as written and tests can make silence cheap.

namespace zentup {

class PropertyStore;

// Fixed answer waits of the update commands, in milliseconds before scaling.
inline constexpr int kAvailabilityAnswerMs = 2000;  // USB-OEM: is the alternative transfer there?
inline constexpr int kStatusAnswerMs = 5000;        // ServicePort update status query
inline constexpr int kInstallAnswerMs = 600000;     // end of a transfer, installation

// The wait of a fixed answer, scaled by the run's time scale.
int fixedAnswerWaitMs(int milliseconds, int timeScalePercent);

// "HDLTimeout" (default 60000), raised to at least 25000, scaled: the wait for one answer.
int hdlTimeoutMs(PropertyStore& store);

// The settings of the record-by-record transfer.
struct RecordTransferSettings {
  int timeoutMs = 0;       // hdlTimeoutMs
  int finalTimeoutMs = 0;  // seven times the floored "HDLTimeout", scaled (USB/COM final record)
  int maxRetries = 0;      // "HDLMaxRetries" (default 3): sends of one record; 0 or less sends nothing
  bool terminalUsbOemFailure = false;  // "dev.TerminalUsbOemFailure": skip the terminal USB-OEM record
};

RecordTransferSettings readRecordTransferSettings(PropertyStore& store);

}  // namespace zentup
