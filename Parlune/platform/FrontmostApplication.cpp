#include "platform/FrontmostApplication.h"

#include <atomic>

namespace {
class NoFrontmostApplication final : public FrontmostApplication
{
public:
    std::optional<App> frontmost() const override { return std::nullopt; }
};

std::atomic<FrontmostApplication *> installedSource{nullptr};
} // namespace

FrontmostApplication &FrontmostApplication::shared()
{
    static NoFrontmostApplication *none = new NoFrontmostApplication;
    FrontmostApplication *source = installedSource.load();
    return source ? *source : *none;
}

void FrontmostApplication::install(FrontmostApplication *source)
{
    installedSource.store(source);
}
