/*
 * Builds and rebuilds a tween's argument list from its kind lists and flattens that list into the
 * library's argument table.
 */
#include "presentation/tween_type_record.h"

#include "presentation/velquist_args.h"

namespace rs {

std::unique_ptr<TweenArg> TweenTypeRecord::GetArg(TypeOfArg newType) const {
    return Velquist::CreateArg(newType);
}

void TweenTypeRecord::SetIsComplex(bool value) {
    if (value == _isComplex) return;
    _isComplex = value;
    allArgs.clear();
    for (TypeOfArg kind : value ? allParams : basicParams) {
        if (auto arg = GetArg(kind)) allArgs.push_back(std::move(arg));
    }
}

TweenArgs TweenTypeRecord::BuildArgTable(std::vector<std::string>* outRepeatedKeys) const {
    TweenArgs table;
    for (const auto& arg : allArgs) {
        TweenValue value;
        if (!arg || !arg->TableValue(value)) continue;
        // The first argument with a key wins; a key occurring three times is reported twice, and
        // earlier contents of outRepeatedKeys are kept.
        if (table.Has(arg->argName)) {
            if (outRepeatedKeys) outRepeatedKeys->push_back(arg->argName);
            continue;
        }
        table.Set(arg->argName, std::move(value));
    }
    return table;
}

TweenTypeEntry TweenTypeEntry::FromDefinition(const TweenTypeDefinition& definition) {
    TweenTypeEntry entry;
    entry.tweenName = definition.tweenName;
    entry.tweenType = definition.tweenType;
    entry.basicParams = definition.basicParams;
    entry.allParams = definition.allParams;
    // Set to true so that SetIsComplex(false) sees a change and builds the basic list; with the
    // initial false it would return at once and leave allArgs empty. The kind lists must be copied
    // first.
    entry._isComplex = true;
    entry.SetIsComplex(false);
    return entry;
}

}  // namespace rs
