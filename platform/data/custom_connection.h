// TCustomConnection: a component that connects to a data store and that
// datasets register with as clients.
//
// Connected reads GetConnected and writes through SetConnected: connecting runs
// BeforeConnect, DoConnect, AfterConnect; disconnecting runs BeforeDisconnect,
// closes the registered datasets (the last registered first), DoDisconnect and
// AfterDisconnect.  A value set while the component is loading is remembered
// and applied by Loaded.  Clients are told of each change through the event they
// registered with (deConnectChange).
#pragma once

#include <functional>
#include <vector>

#include "platform/data/data_types.h"
#include "platform/rtl/component.h"

namespace data {

class TDataSet;

// Called on a registered client when the connection opens (true) or closes (false).
using TConnectChangeEvent = std::function<void(bool connecting)>;

class TCustomConnection : public rtl::TComponent {
 public:
  explicit TCustomConnection(rtl::TComponent* owner);
  ~TCustomConnection() override;
  std::string ClassName() const override { return "TCustomConnection"; }

  bool Connected() { return GetConnected(); }
  void SetConnected(bool value);
  void Open() { SetConnected(true); }
  void Close() { SetConnected(false); }
  void Loaded() override;

  // Registers client (a dataset or any other object) once; event may be empty.
  void RegisterClient(void* client, TConnectChangeEvent event = {});
  void UnRegisterClient(void* client);
  // Datasets among the clients, in registration order.
  void RegisterDataSet(TDataSet* dataset);
  void UnRegisterDataSet(TDataSet* dataset);
  int DataSetCount() const { return static_cast<int>(datasets_.size()); }
  TDataSet* DataSets(int index) const;
  int ClientCount() const { return static_cast<int>(clients_.size()); }
  // True while SetConnected(false) closes the datasets and disconnects: a
  // dataset letting go of the connection then must not close or free it.
  bool Disconnecting() const { return disconnecting_; }

  rtl::TNotifyEvent BeforeConnect, AfterConnect, BeforeDisconnect, AfterDisconnect;

 protected:
  virtual void DoConnect() {}
  virtual void DoDisconnect() {}
  virtual bool GetConnected() { return false; }
  // Tells every client of the change.
  void SendConnectEvent(bool connecting);
  bool StreamedConnected() const { return streamed_connected_; }

 private:
  struct Client {
    void* client;
    TConnectChangeEvent event;
  };
  std::vector<Client> clients_;
  std::vector<TDataSet*> datasets_;
  bool streamed_connected_ = false;
  bool disconnecting_ = false;
};

}  // namespace data
