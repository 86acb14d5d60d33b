/*
 * Drives a connection's opening and closing, and keeps the clients and datasets that depend on it.
 * SetConnected is the one path for both directions: it compares the request with GetConnected,
 * then runs the events and the virtual DoConnect or DoDisconnect in a fixed order. Clients hear of
 * a connect after DoConnect, but of a disconnect before the datasets close.
 */
#include "platform/data/custom_connection.h"

#include <algorithm>

#include "platform/data/dataset.h"
#include "platform/rtl/format.h"
#include "platform/rtl/exception.h"

namespace data {

TCustomConnection::TCustomConnection(rtl::TComponent* owner) : rtl::TComponent(owner) {}

TCustomConnection::~TCustomConnection() = default;

void TCustomConnection::SetConnected(bool value) {
  if (HasState(rtl::csLoading)) {
    streamed_connected_ = value;
    return;
  }
  if (value == GetConnected()) return;
  if (value) {
    if (BeforeConnect) BeforeConnect(this);
    DoConnect();
    SendConnectEvent(true);
    if (AfterConnect) AfterConnect(this);
  } else {
    // A handler or closing dataset that asks for a disconnect again ends here, since GetConnected
    // may still answer true until DoDisconnect has run.
    if (disconnecting_) return;
    // The destructor clears the flag even when a handler or a Close throws; otherwise later
    // disconnects would be ignored.
    struct TDisconnecting {
      bool& flag;
      ~TDisconnecting() { flag = false; }
    } scope{disconnecting_ = true};
    if (BeforeDisconnect) BeforeDisconnect(this);
    SendConnectEvent(false);
    for (int i = DataSetCount() - 1; i >= 0; --i) {
      // Closing one dataset may unregister others, so the index is checked again against the
      // current count.
      if (i < DataSetCount()) datasets_[static_cast<std::size_t>(i)]->Close();
    }
    DoDisconnect();
    if (AfterDisconnect) AfterDisconnect(this);
  }
}

void TCustomConnection::Loaded() {
  rtl::TComponent::Loaded();
  if (streamed_connected_) {
    // Clearing the stored value first makes it apply once, even if Loaded runs again.
    streamed_connected_ = false;
    SetConnected(true);
  }
}

void TCustomConnection::RegisterClient(void* client, TConnectChangeEvent event) {
  for (const Client& c : clients_)
    if (c.client == client) return;
  clients_.push_back(Client{client, std::move(event)});
}

void TCustomConnection::UnRegisterClient(void* client) {
  clients_.erase(std::remove_if(clients_.begin(), clients_.end(), [client](const Client& c) { return c.client == client; }),
                 clients_.end());
  datasets_.erase(std::remove(datasets_.begin(), datasets_.end(), static_cast<TDataSet*>(client)), datasets_.end());
}

void TCustomConnection::RegisterDataSet(TDataSet* dataset) {
  if (std::find(datasets_.begin(), datasets_.end(), dataset) == datasets_.end()) datasets_.push_back(dataset);
}

void TCustomConnection::UnRegisterDataSet(TDataSet* dataset) {
  datasets_.erase(std::remove(datasets_.begin(), datasets_.end(), dataset), datasets_.end());
}

TDataSet* TCustomConnection::DataSets(int index) const {
  if (index < 0 || index >= DataSetCount())
    throw rtl::EListError(rtl::Format("List index out of bounds (%d)", index));
  return datasets_[static_cast<std::size_t>(index)];
}

void TCustomConnection::SendConnectEvent(bool connecting) {
  // Iterating over a copy lets a callback register or unregister clients without invalidating the
  // loop.
  std::vector<Client> clients = clients_;
  for (const Client& c : clients)
    if (c.event) c.event(connecting);
}

}  // namespace data
