// What both users of the Windows Imaging Component need from COM: a session
// for the thread and references that release themselves. Windows only.
#pragma once

#include <objbase.h>
#include <windows.h>

namespace tessor {

// Owns one reference to a COM object.
template <typename Interface>
class ComReference {
public:
    ComReference() = default;
    ComReference(const ComReference&) = delete;
    ComReference& operator=(const ComReference&) = delete;
    ~ComReference() {
        if (object_ != nullptr) object_->Release();
    }
    Interface** out() { return &object_; }
    Interface* operator->() const { return object_; }
    Interface* get() const { return object_; }

private:
    Interface* object_ = nullptr;
};

// COM stays initialised for as long as the codec is used, and is left as it
// was found.
class ComSession {
public:
    ComSession() : result_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
    ComSession(const ComSession&) = delete;
    ComSession& operator=(const ComSession&) = delete;
    ~ComSession() {
        if (SUCCEEDED(result_)) CoUninitialize();
    }
    // Already initialised another way still lets the codec run.
    bool usable() const { return SUCCEEDED(result_) || result_ == RPC_E_CHANGED_MODE; }

private:
    HRESULT result_;
};

}  // namespace tessor
