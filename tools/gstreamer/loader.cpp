// Finding libpictrain.so from inside a GStreamer plugin: the plugin is not
// the executable (gst-launch-1.0, a player), so the places are taken
// relative to the plugin's own file.
#include "loader.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

#ifndef PICTRAIN_INSTALLED_MODULE
#define PICTRAIN_INSTALLED_MODULE "/usr/local/lib/libpictrain.so"
#endif
#ifndef PICTRAIN_PLUGIN_TO_LIBDIR
#define PICTRAIN_PLUGIN_TO_LIBDIR ".."
#endif

namespace {
constexpr char kszModuleName[] = "libpictrain.so";

// The folder holding this plugin, with a trailing slash; empty when the
// loader cannot say.
std::string PluginDir() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&PluginDir), &info) == 0 || info.dli_fname == nullptr) return {};
  const std::string strPlugin = info.dli_fname;
  const std::size_t ichSlash = strPlugin.rfind('/');
  if (ichSlash == std::string::npos) return {};
  return strPlugin.substr(0, ichSlash + 1);
}

// The places the module is looked for, each once: PICTRAIN_MODULE alone
// when it is set; else beside the plugin, the installed layout (an installed
// plugin lives in GStreamer's plugin folder, the module in <libdir>), the
// build tree (tools/gstreamer/ beside src/), the configured install
// location, and the loader's search path.
std::vector<std::string> ModuleCandidates() {
  const char* szEnv = std::getenv("PICTRAIN_MODULE");
  if (szEnv != nullptr && *szEnv != '\0') return {szEnv};
  std::vector<std::string> rgstr;
  const std::string strDir = PluginDir();
  if (!strDir.empty()) {
    rgstr.push_back(strDir + kszModuleName);
    rgstr.push_back(strDir + PICTRAIN_PLUGIN_TO_LIBDIR "/" + kszModuleName);
    rgstr.push_back(strDir + "../../src/" + kszModuleName);
  }
  rgstr.push_back(PICTRAIN_INSTALLED_MODULE);
  rgstr.push_back(kszModuleName);
  std::vector<std::string> rgstrOnce;
  for (const std::string& str : rgstr) {
    const std::string strNormal =
        str.find('/') == std::string::npos ? str : std::filesystem::path(str).lexically_normal().string();
    if (std::find(rgstrOnce.begin(), rgstrOnce.end(), strNormal) == rgstrOnce.end()) rgstrOnce.push_back(strNormal);
  }
  return rgstrOnce;
}

std::mutex g_mutexModule;
Module* g_pmodule = nullptr;
}  // namespace

Module* SharedModule(std::string* pstrError) {
  std::lock_guard<std::mutex> lock(g_mutexModule);
  if (g_pmodule != nullptr) return g_pmodule;
  // A failed search is not remembered: PICTRAIN_MODULE may be set, or the
  // module installed, before the next element starts.
  static Module s_module;
  std::string strTried;
  for (const std::string& strCandidate : ModuleCandidates()) {
    std::string strError;
    if (s_module.Load(strCandidate, &strError)) {
      g_pmodule = &s_module;
      return g_pmodule;
    }
    // Module::Load says "cannot load the module; tried:\n  <path>: <why>".
    const std::size_t ich = strError.find('\n');
    strTried += ich == std::string::npos ? "\n  " + strCandidate + ": " + strError : strError.substr(ich);
  }
  *pstrError = "cannot load the module libpictrain.so (PICTRAIN_MODULE names it); tried:" + strTried;
  return nullptr;
}
