-- String building and comparing: short keys built piece by piece and compared with the last.
local prev = ""
local key = "key-ab7"
local less, equal, total = 0, 0, 0
for i = 0, 499999 do
    local s = "key-"
    s = s .. "ab"
    local t = tostring(i % 10)
    s = s .. t
    if s < prev then less = less + 1 end
    if s == key then equal = equal + 1 end
    total = total + #s
    prev = s
end
print(string.format("%d", (less % 1000) * 1000000 + (equal % 997) * 1000 + total % 991))
