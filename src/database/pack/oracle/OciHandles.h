// RAII owners of OCI handles and descriptors. Each native object has exactly one owner:
//   OciHandle      a handle from OCIHandleAlloc (environment, error, server, service
//                  context, session), freed with OCIHandleFree
//   OciDescriptor  a descriptor from OCIDescriptorAlloc (LOB locator, date-time),
//                  freed with OCIDescriptorFree
// Statements are released through their session (OracleSession), since a prepared
// statement belongs to a service context (see OracleConnection.h). Used by one thread
// at a time, like the connection they belong to.
#pragma once

#include "OciApi.h"

#include <utility>

namespace kelvane::pack::oracle {

class OciHandle {
public:
    OciHandle() = default;
    OciHandle(const OciApi* api, void* handle, ub4 type) : m_api(api), m_handle(handle), m_type(type)
    {
    }
    ~OciHandle() { reset(); }
    OciHandle(const OciHandle&) = delete;
    OciHandle& operator=(const OciHandle&) = delete;
    OciHandle(OciHandle&& other) noexcept { *this = std::move(other); }
    OciHandle& operator=(OciHandle&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_api = std::exchange(other.m_api, nullptr);
            m_handle = std::exchange(other.m_handle, nullptr);
            m_type = other.m_type;
        }
        return *this;
    }

    void* get() const { return m_handle; }
    template <typename T>
    T* as() const
    {
        return static_cast<T*>(m_handle);
    }
    explicit operator bool() const { return m_handle != nullptr; }
    void reset() noexcept
    {
        if (m_handle && m_api)
            m_api->HandleFree(m_handle, m_type);
        m_handle = nullptr;
    }

private:
    const OciApi* m_api = nullptr;
    void* m_handle = nullptr;
    ub4 m_type = 0;
};

class OciDescriptor {
public:
    OciDescriptor() = default;
    OciDescriptor(const OciApi* api, void* descriptor, ub4 type)
        : m_api(api), m_descriptor(descriptor), m_type(type)
    {
    }
    ~OciDescriptor() { reset(); }
    OciDescriptor(const OciDescriptor&) = delete;
    OciDescriptor& operator=(const OciDescriptor&) = delete;
    OciDescriptor(OciDescriptor&& other) noexcept { *this = std::move(other); }
    OciDescriptor& operator=(OciDescriptor&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_api = std::exchange(other.m_api, nullptr);
            m_descriptor = std::exchange(other.m_descriptor, nullptr);
            m_type = other.m_type;
        }
        return *this;
    }

    void* get() const { return m_descriptor; }
    template <typename T>
    T* as() const
    {
        return static_cast<T*>(m_descriptor);
    }
    void reset() noexcept
    {
        if (m_descriptor && m_api)
            m_api->DescriptorFree(m_descriptor, m_type);
        m_descriptor = nullptr;
    }

private:
    const OciApi* m_api = nullptr;
    void* m_descriptor = nullptr;
    ub4 m_type = 0;
};

} // namespace kelvane::pack::oracle
