// The gRPC service class of orvena-spoold.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>

#include "spooler.grpc.pb.h"

namespace orvena::spoold {

// Forward declarations are enough for this header because the constructor takes both types only by
// reference.
class Engine;
class Listener;

// Each override answers one RPC of the generated Spooler service. impl_ is the class's only data
// member, so the state behind every call lives in Impl.
class SpoolerService final : public orvena::spooler::rpc::Spooler::Service {
 public:
  // `shutdown` is called when an administrator asks the service to stop.
  SpoolerService(Engine& engine, const Listener& listener, std::function<void()> shutdown);
  // Declared here and defined out of line so that std::unique_ptr<Impl> is destroyed where Impl is
  // a complete type.
  ~SpoolerService() override;

  // A client process ended: the documents it was still writing are dropped.
  void client_ended(pid_t pid);

  using Ctx = grpc::ServerContext;
  grpc::Status OpenPrinter(Ctx*, const spooler::rpc::OpenPrinterRequest*, spooler::rpc::Reply*) override;
  grpc::Status GetPrinter(Ctx*, const spooler::rpc::PrinterName*, spooler::rpc::PrinterReply*) override;
  grpc::Status EnumPrinters(Ctx*, const spooler::rpc::Empty*, spooler::rpc::PrinterList*) override;
  grpc::Status AddPrinter(Ctx*, const spooler::rpc::PrinterRecord*, spooler::rpc::Reply*) override;
  grpc::Status DeletePrinter(Ctx*, const spooler::rpc::PrinterName*, spooler::rpc::Reply*) override;
  grpc::Status SetPrinterStatus(Ctx*, const spooler::rpc::SetPrinterStatusRequest*, spooler::rpc::Reply*) override;
  grpc::Status GetDefaultPrinter(Ctx*, const spooler::rpc::Empty*, spooler::rpc::DefaultPrinterReply*) override;
  grpc::Status SetDefaultPrinter(Ctx*, const spooler::rpc::PrinterName*, spooler::rpc::Reply*) override;
  grpc::Status EnumPorts(Ctx*, const spooler::rpc::Empty*, spooler::rpc::PortList*) override;
  grpc::Status SetPort(Ctx*, const spooler::rpc::SetPortRequest*, spooler::rpc::Reply*) override;
  grpc::Status GetPrinterDriver(Ctx*, const spooler::rpc::PrinterName*, spooler::rpc::DriverReply*) override;
  grpc::Status GetPrinterData(Ctx*, const spooler::rpc::PrinterDataRequest*, spooler::rpc::PrinterData*) override;
  grpc::Status SetPrinterData(Ctx*, const spooler::rpc::SetPrinterDataRequest*, spooler::rpc::Reply*) override;
  // StartDoc answers with a JobReply, and the later document calls take a JobRequest. A client
  // therefore carries what StartDoc returned through WriteDoc and then EndDoc or AbortDoc.
  grpc::Status StartDoc(Ctx*, const spooler::rpc::StartDocRequest*, spooler::rpc::JobReply*) override;
  grpc::Status WriteDoc(Ctx*, const spooler::rpc::WriteDocRequest*, spooler::rpc::Reply*) override;
  grpc::Status EndDoc(Ctx*, const spooler::rpc::JobRequest*, spooler::rpc::Reply*) override;
  grpc::Status AbortDoc(Ctx*, const spooler::rpc::JobRequest*, spooler::rpc::Reply*) override;
  grpc::Status GetJob(Ctx*, const spooler::rpc::JobRequest*, spooler::rpc::JobInfoReply*) override;
  grpc::Status EnumJobs(Ctx*, const spooler::rpc::PrinterName*, spooler::rpc::JobList*) override;
  grpc::Status SetJob(Ctx*, const spooler::rpc::SetJobRequest*, spooler::rpc::Reply*) override;
  grpc::Status GetJobOutcome(Ctx*, const spooler::rpc::JobRequest*, spooler::rpc::JobOutcome*) override;
  // Watch is the only streaming call. It sends any number of Change messages through the
  // ServerWriter instead of filling a single reply.
  grpc::Status Watch(Ctx*, const spooler::rpc::WatchRequest*, grpc::ServerWriter<spooler::rpc::Change>*) override;
  grpc::Status Shutdown(Ctx*, const spooler::rpc::Empty*, spooler::rpc::Reply*) override;

 private:
  // Impl is declared only here, so its members and the headers they need stay out of every file
  // that includes this one.
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvena::spoold
