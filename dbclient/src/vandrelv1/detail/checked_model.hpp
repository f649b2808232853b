#pragma once
// How every model constructor of the service ends: the new model checked for
// its required fields, returned beside the error that names the missing ones.

#include <memory>
#include <utility>

#include "core/validation.hpp"
#include "dbclient/vandrelv1/vandrelv1.hpp"

namespace dbclient::vandrelv1::detail {

template <class M>
ModelAndError<M> Checked(std::shared_ptr<M> model) {
    auto err = core::ValidateStruct(model, "required parameters");
    return {std::move(model), std::move(err)};
}

}  // namespace dbclient::vandrelv1::detail
