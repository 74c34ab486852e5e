#include "win32/PngFile.h"

#include <wincodec.h>

#include "core/Win32Text.h"
#include "win32/LateBound.h"

namespace {

// A COM interface released when it goes.
template <class Interface>
class Held {
 public:
  Held() = default;
  ~Held() {
    if (p_ != nullptr) p_->Release();
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  Interface** Out() { return &p_; }
  Interface* operator->() const { return p_; }
  Interface* Get() const { return p_; }

 private:
  Interface* p_ = nullptr;
};

bool Encode(IWICImagingFactory* factory, IWICStream* stream, const PlotPixels& pixels) {
  Held<IWICBitmapEncoder> encoder;
  Held<IWICBitmapFrameEncode> frame;
  Held<IPropertyBag2> options;
  if (FAILED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.Out())) ||
      FAILED(encoder->Initialize(stream, WICBitmapEncoderNoCache)) ||
      FAILED(encoder->CreateNewFrame(frame.Out(), options.Out())) ||
      FAILED(frame->Initialize(options.Get())) ||
      FAILED(frame->SetSize(static_cast<UINT>(pixels.width), static_cast<UINT>(pixels.height)))) {
    return false;
  }
  WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
  if (FAILED(frame->SetPixelFormat(&format)) || !IsEqualGUID(format, GUID_WICPixelFormat24bppBGR)) {
    return false;
  }
  // WIC takes the rows as they are and copies them; it writes nothing into them.
  auto* rows = const_cast<BYTE*>(pixels.bgr.data());
  return SUCCEEDED(frame->WritePixels(static_cast<UINT>(pixels.height),
                                      static_cast<UINT>(pixels.stride),
                                      static_cast<UINT>(pixels.bgr.size()), rows)) &&
         SUCCEEDED(frame->Commit()) && SUCCEEDED(encoder->Commit());
}

}  // namespace

bool WritePng(const std::string& path, const PlotPixels& pixels) {
  const std::wstring name = telvaro::Wide(path);
  if (name.empty() || pixels.width <= 0 || pixels.height <= 0 ||
      pixels.bgr.size() < static_cast<std::size_t>(pixels.stride) * pixels.height) {
    return false;
  }
  Held<IWICImagingFactory> factory;
  if (FAILED(win32::CreateComObject(CLSID_WICImagingFactory, IID_PPV_ARGS(factory.Out())))) {
    return false;
  }
  bool written = false;
  {
    Held<IWICStream> stream;
    if (FAILED(factory->CreateStream(stream.Out())) ||
        FAILED(stream->InitializeFromFilename(name.c_str(), GENERIC_WRITE))) {
      return false;
    }
    written = Encode(factory.Get(), stream.Get(), pixels);
  }
  // The stream has closed the file: a half-written picture is not left to look like one.
  if (!written) ::DeleteFileW(name.c_str());
  return written;
}
