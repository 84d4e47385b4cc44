-- Matrix multiply: two 120 x 120 int matrices (row-major in flat arrays), product checksummed.
local n = 120
local ma, mb, mc = {}, {}, {}
for i = 0, n - 1 do
    for j = 0, n - 1 do
        ma[i * n + j] = (i + j) % 17
        mb[i * n + j] = (i * 3 + j * 5) % 13
    end
end
local check = 0
for round = 0, 2 do
    for i = 0, n - 1 do
        for j = 0, n - 1 do
            local s = 0
            for k = 0, n - 1 do
                s = s + ma[i * n + k] * mb[k * n + j]
            end
            mc[i * n + j] = s + round
        end
    end
    for i = 0, n * n - 1 do
        check = (check * 7 + mc[i]) % 1000003
    end
end
print(string.format("%d", check))
