// The gRPC service class of orvena-spoold.
#pragma once

#include <functional>
#include <memory>

#include "spooler.grpc.pb.h"

namespace orvena::spoold {

class Engine;
class Listener;

class SpoolerService final : public orvena::spooler::Spooler::Service {
 public:
  // `shutdown` is called when an administrator asks the service to stop.
  SpoolerService(Engine& engine, const Listener& listener, std::function<void()> shutdown);
  ~SpoolerService() override;

  using Ctx = grpc::ServerContext;
  grpc::Status OpenPrinter(Ctx*, const spooler::OpenPrinterRequest*, spooler::Reply*) override;
  grpc::Status GetPrinter(Ctx*, const spooler::PrinterName*, spooler::PrinterReply*) override;
  grpc::Status EnumPrinters(Ctx*, const spooler::Empty*, spooler::PrinterList*) override;
  grpc::Status AddPrinter(Ctx*, const spooler::PrinterRecord*, spooler::Reply*) override;
  grpc::Status DeletePrinter(Ctx*, const spooler::PrinterName*, spooler::Reply*) override;
  grpc::Status SetPrinterStatus(Ctx*, const spooler::SetPrinterStatusRequest*, spooler::Reply*) override;
  grpc::Status GetDefaultPrinter(Ctx*, const spooler::Empty*, spooler::DefaultPrinterReply*) override;
  grpc::Status SetDefaultPrinter(Ctx*, const spooler::PrinterName*, spooler::Reply*) override;
  grpc::Status EnumPorts(Ctx*, const spooler::Empty*, spooler::PortList*) override;
  grpc::Status SetPort(Ctx*, const spooler::SetPortRequest*, spooler::Reply*) override;
  grpc::Status GetPrinterDriver(Ctx*, const spooler::PrinterName*, spooler::DriverReply*) override;
  grpc::Status GetPrinterData(Ctx*, const spooler::PrinterDataRequest*, spooler::PrinterData*) override;
  grpc::Status SetPrinterData(Ctx*, const spooler::SetPrinterDataRequest*, spooler::Reply*) override;
  grpc::Status StartDoc(Ctx*, const spooler::StartDocRequest*, spooler::JobReply*) override;
  grpc::Status WriteDoc(Ctx*, const spooler::WriteDocRequest*, spooler::Reply*) override;
  grpc::Status EndDoc(Ctx*, const spooler::JobRequest*, spooler::Reply*) override;
  grpc::Status AbortDoc(Ctx*, const spooler::JobRequest*, spooler::Reply*) override;
  grpc::Status GetJob(Ctx*, const spooler::JobRequest*, spooler::JobInfoReply*) override;
  grpc::Status EnumJobs(Ctx*, const spooler::PrinterName*, spooler::JobList*) override;
  grpc::Status SetJob(Ctx*, const spooler::SetJobRequest*, spooler::Reply*) override;
  grpc::Status GetJobOutcome(Ctx*, const spooler::JobRequest*, spooler::JobOutcome*) override;
  grpc::Status Watch(Ctx*, const spooler::WatchRequest*, grpc::ServerWriter<spooler::Change>*) override;
  grpc::Status Shutdown(Ctx*, const spooler::Empty*, spooler::Reply*) override;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvena::spoold
