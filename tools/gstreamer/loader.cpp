// Finding libpictrain.so from inside a GStreamer plugin: the plugin is not
// the executable (gst-launch-1.0, a player), so the places are taken
// relative to the plugin's own file.
#include "loader.h"

#include <dlfcn.h>

#include <mutex>
#include <vector>

#ifndef PICTRAIN_PLUGIN_TO_LIBDIR
#define PICTRAIN_PLUGIN_TO_LIBDIR ".."
#endif

namespace {
using pictrain::kszModuleName;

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

// The places near the plugin the module is looked for (after PICTRAIN_MODULE,
// before the configured install location and the loader's search path):
// beside the plugin, the installed layout (an installed plugin lives in
// GStreamer's plugin folder, the module in <libdir>) and the build tree
// (tools/gstreamer/ beside src/).
std::vector<std::string> PlacesNearPlugin() {
  const std::string strDir = PluginDir();
  if (strDir.empty()) return {};
  return {strDir + kszModuleName, strDir + PICTRAIN_PLUGIN_TO_LIBDIR "/" + kszModuleName,
          strDir + "../../src/" + kszModuleName};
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
  if (s_module.LoadFirst(pictrain::ModuleCandidates({}, PlacesNearPlugin()), &strTried)) {
    g_pmodule = &s_module;
    return g_pmodule;
  }
  *pstrError = "cannot load the module libpictrain.so (PICTRAIN_MODULE names it); tried:" + strTried;
  return nullptr;
}
