// TAdminThread: the thread of one admin-port connection.
#pragma once

#include "db/server/base_thread.h"

namespace tarn {

class TAdminThread : public TBaseThread {
 public:
  using TBaseThread::TBaseThread;
};

}  // namespace tarn
