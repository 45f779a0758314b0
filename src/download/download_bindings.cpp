/*
 * Registers three handlers in the page's call table, each a thin adapter between JSON parameters
 * and a job function. A handler converts its parameters first and then calls the job function, and
 * the first error on that path becomes the error of the call. The two download handlers answer
 * with an empty Json once the job has started, so nothing the job does later can travel through
 * their return value.
 */
#include "download/download_bindings.h"

#include "download/jobs.h"

namespace pultwacht {

// The handlers keep `app` by reference, so it has to outlive every copy of the table.
void addDownloadBindings(App& app, Bindings& table) {
  // The leading number must match the parameters the handler reads: it indexes `params` without
  // checking the count itself.
  table["goDownload"] = Binding{1, [&app](const Json& params) -> Expected<Json> {
                                  Expected<std::vector<std::string>> keys = argStringList(params.at(0));
                                  if (!keys) return fail(keys.error());
                                  if (Status started = download(app, *keys); !started)
                                    return fail(started.error());
                                  return Json();
                                }};
  table["goListOld"] = Binding{1, [&app](const Json& params) -> Expected<Json> {
                                 Expected<std::string> key = argString(params.at(0));
                                 if (!key) return fail(key.error());
                                 Expected<std::vector<OldView>> old = listOld(app, *key);
                                 if (!old) return fail(old.error());
                                 // An empty array, never null: the dialog then says there are no older
                                 // versions.
                                 Json out = Json::array();
                                 for (const OldView& v : *old) out.push_back(toJson(v));
                                 return out;
                               }};
  table["goDownloadOld"] = Binding{2, [&app](const Json& params) -> Expected<Json> {
                                     Expected<std::string> key = argString(params.at(0));
                                     if (!key) return fail(key.error());
                                     Expected<std::vector<std::string>> versions =
                                         argStringList(params.at(1));
                                     if (!versions) return fail(versions.error());
                                     if (Status started = downloadOld(app, *key, *versions); !started)
                                       return fail(started.error());
                                     return Json();
                                   }};
}

}  // namespace pultwacht
