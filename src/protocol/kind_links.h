#pragma once
// The link of each kind (see link.h for what a link holds). Built by makeLink only; the
// tests of the link pieces use them directly.

#include "protocol/link.h"

namespace zentup {

// RS-232 (a port of its own) and USB/COM (a virtual port of the scanner's USB interface).
class SerialLink : public Link {
 public:
  SerialLink(Device& device, bool virtualPort);
  std::unique_ptr<ByteChannel> makeChannel() const override;
  Bytes ihsRequest(int deviceIndex, int dataSet) const override;
  Bytes ihsResetRequest() const override;
  IhsAnswerEnd readIhsAnswer(DeviceStream& stream, int timeoutMs, int deviceIndex, Bytes& target) const override;
  RecordAnswer classifyRecordAnswer(const Bytes& received) const override;
  // A virtual port's noise is no answer, and its final record answers late.
  bool dropsUnknownAnswers() const override { return virtualPort_; }
  bool waitsLongerForFinalRecord() const override { return virtualPort_; }
  std::string recordProtocolReset(DeviceStream& stream) const override;

 private:
  const bool virtualPort_;
};

// SC/RS-232 (a port of its own) and SC-COM (a virtual port).
class SingleCableLink : public Link {
 public:
  SingleCableLink(Device& device, bool virtualPort);
  std::unique_ptr<ByteChannel> makeChannel() const override;
  Bytes ihsRequest(int deviceIndex, int dataSet) const override;
  Bytes ihsResetRequest() const override;
  IhsAnswerEnd readIhsAnswer(DeviceStream& stream, int timeoutMs, int deviceIndex, Bytes& target) const override;
  FieldDelimiters ihsFieldDelimiters(int deviceIndex) const override;
  Bytes enableCommand() const override;
  const Bytes& recordFrame(const Bytes& record, Bytes& frame) const override;
  RecordAnswer classifyRecordAnswer(const Bytes& received) const override;
  // A virtual port's noise is no answer.
  bool dropsUnknownAnswers() const override { return virtualPort_; }
  std::string recordProtocolReset(DeviceStream& stream) const override;

 private:
  const bool virtualPort_;
};

class UsbOemLink : public Link {
 public:
  explicit UsbOemLink(Device& device) : Link(device) {}
  std::unique_ptr<ByteChannel> makeChannel() const override;
  // The report write's failure has always had a name of its own.
  WriteNames writeNames() const override {
    return {"DeviceStream::UsbBytesWrite", "DeviceStream::UsbBytesWrite_windows", false};
  }
  Bytes ihsRequest(int deviceIndex, int dataSet) const override;
  Bytes ihsResetRequest() const override;
  IhsAnswerEnd readIhsAnswer(DeviceStream& stream, int timeoutMs, int deviceIndex, Bytes& target) const override;
  Bytes enableCommand() const override;
  const Bytes& recordFrame(const Bytes& record, Bytes& frame) const override;
  RecordAnswer classifyRecordAnswer(const Bytes& received) const override;
  bool endsWithUnansweredRecord() const override { return true; }
  std::string recordProtocolReset(DeviceStream& stream) const override;
};

class ServicePortLink : public Link {
 public:
  explicit ServicePortLink(Device& device) : Link(device) {}
  std::unique_ptr<ByteChannel> makeChannel() const override;
  WriteNames writeNames() const override {
    return {"DeviceStream::ServiceBytesWrite", "DeviceStream::ServiceBytesWrite", true};
  }
  Bytes ihsRequest(int deviceIndex, int dataSet) const override;
  Bytes ihsResetRequest() const override;
  IhsAnswerEnd readIhsAnswer(DeviceStream& stream, int timeoutMs, int deviceIndex, Bytes& target) const override;
  RecordAnswer classifyRecordAnswer(const Bytes& received) const override;
  std::string recordProtocolReset(DeviceStream& stream) const override;
  // It is reset with its packet 00 1A and answers in a packet.
  bool askForReset(DeviceStream& stream, int timeoutMs, Bytes& answer) const override;
};

// The raw serial requests shared by the RS-232, USB/COM and ServicePort links.
Bytes rawSerialIhsRequest(int deviceIndex, int dataSet);

}  // namespace zentup
