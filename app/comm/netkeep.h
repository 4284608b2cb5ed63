// The guest check and the PLU in work of the register, kept while the network serves a
// frame of another register that reads or writes other checks or PLUs.
#pragma once

#include <cstring>

#include "app/core/memory.h"
#include "app/core/wm.h"
#include "app/core/wm_guest.h"

// The guest check in work (its kind, number, descriptor, working copy and opening time).
class KeepCheck {
 public:
  KeepCheck()
      : kind_(WM_BalKind.get()),
        number_(WM_BalTotNo.get()),
        desc_(WM_BalDesc.get()),
        time_(WM_BalOpenTime.get()) {
    std::memcpy(copy_, WM_BalTotRec.ptr(), sizeof copy_);
  }
  ~KeepCheck() {
    WM_BalKind.set(kind_);
    WM_BalTotNo.set(number_);
    WM_BalDesc.set(desc_);
    WM_BalOpenTime.set(time_);
    std::memcpy(WM_BalTotRec.ptr(), copy_, sizeof copy_);
  }
  KeepCheck(const KeepCheck&) = delete;
  KeepCheck& operator=(const KeepCheck&) = delete;

 private:
  u16 kind_, number_;
  u32 desc_, time_;
  u8 copy_[WM_BalTotRec.size];
};

// The PLU in work.
class KeepPlu {
 public:
  KeepPlu() : number_(WM_PluNo.get()) { std::memcpy(copy_, WM_PluRec.ptr(), sizeof copy_); }
  ~KeepPlu() {
    WM_PluNo.set(number_);
    std::memcpy(WM_PluRec.ptr(), copy_, sizeof copy_);
  }
  KeepPlu(const KeepPlu&) = delete;
  KeepPlu& operator=(const KeepPlu&) = delete;

 private:
  u32 number_;
  u8 copy_[WM_PluRec.size];
};
